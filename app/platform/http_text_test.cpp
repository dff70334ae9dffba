/*
 * Checks that a body is decoded by the charset in its Content-Type and that a content length
 * counts when the whole value is a non-negative number.
 */
#include "app/platform/http_text.h"

#include <gtest/gtest.h>

#include "app/platform/services.h"

namespace orvia {
namespace {

TEST(DecodeBody, FollowsTheCharsetOfTheContentType) {
  // The byte f3 is ó in Latin-1. In UTF-8 it would open a four-byte sequence, and the n after it
  // breaks that, so the same bytes without a charset must fail.
  const std::string latin1 = "{\"message\":\"versi\xf3n\"}";
  const std::string utf8 = "{\"message\":\"versión\"}";
  EXPECT_EQ(decodeBody(latin1, "application/json; charset=ISO-8859-1").value(), utf8);
  EXPECT_EQ(decodeBody(latin1, "application/json;charset=\"latin1\"").value(), utf8);
  EXPECT_EQ(decodeBody(utf8, "application/json; charset=utf-8").value(), utf8);
  EXPECT_EQ(decodeBody(utf8, "application/json").value(), utf8) << "no charset: UTF-8";
  EXPECT_EQ(decodeBody(utf8, "").value(), utf8);
  EXPECT_FALSE(decodeBody(latin1, "application/json").ok()) << "Latin-1 bytes are not UTF-8";
  EXPECT_FALSE(decodeBody(utf8, "text/plain; charset=klingon").ok());
}

TEST(HttpResponse, ContentLengthOnlyWhenValid) {
  HttpResponse r;
  EXPECT_EQ(r.contentLength(), std::nullopt);
  r.headers["content-length"] = "1024";
  EXPECT_EQ(r.contentLength(), 1024);
  r.headers["content-length"] = "12x";
  EXPECT_EQ(r.contentLength(), std::nullopt);
  r.headers["content-length"] = "-1";
  EXPECT_EQ(r.contentLength(), std::nullopt);
}

}  // namespace
}  // namespace orvia
