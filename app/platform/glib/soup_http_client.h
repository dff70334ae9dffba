// The HTTP client on libsoup 3. Every send() is a fresh session of its own,
// aborted and released in every outcome.
#pragma once

#include "app/platform/services.h"

namespace orvia {

class SoupHttpClient final : public HttpClient {
 public:
  Task<Result<HttpResponse>> send(HttpRequest request, ChunkSink onChunk) override;
};

}  // namespace orvia
