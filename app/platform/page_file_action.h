// What a page may ask the app to do with a file. The script bridge hears
// the request and the page's file actions carry it out; the name lives
// below both so that neither has to include the other.
#pragma once

namespace orvia {

enum class PageFileAction { Compartir, Descargar, Imprimir };

}  // namespace orvia
