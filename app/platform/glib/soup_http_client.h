// The HTTP client on libsoup 3. Every send() is a fresh session of its own,
// aborted and released in every outcome.
#pragma once

#include <string>

#include "app/platform/services.h"

namespace orvia {

class SoupHttpClient final : public HttpClient {
 public:
  SoupHttpClient() = default;
  // Trusts the certificate authorities in this PEM file instead of the
  // system's (a platform with a private authority, or a test on loopback).
  explicit SoupHttpClient(std::string trustedAuthorities) : trustedAuthorities_(std::move(trustedAuthorities)) {}

  Task<Result<HttpResponse>> send(HttpRequest request, ChunkSink onChunk) override;

 private:
  std::string trustedAuthorities_;
};

}  // namespace orvia
