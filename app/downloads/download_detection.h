// Which URLs are files: those whose path names a stored file, and those that
// look like a server script producing one (worth a HEAD probe).
#pragma once

#include <string>
#include <string_view>

namespace orvia {

// The URL's path when it parses leniently and has one (no query, no
// fragment), otherwise the whole text; lower-cased.
std::string urlPathText(std::string_view url);

// The path names a stored file: it contains a file extension anywhere, or
// the stored-file folder "/archivos/".
bool esUrlDescargable(std::string_view url);

// The URL may produce a file: never a viewer page; a stored file; otherwise
// a generator keyword in the path, unless the path ends with "_pdf.php".
bool pareceGeneradorArchivos(std::string_view url);

}  // namespace orvia
