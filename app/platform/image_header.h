// What an image file is and how large it would be once decoded, read from
// its headers alone. The print dialog decodes a whole image in the UI
// process, so its size is known, and refused if need be, before a single
// pixel is decoded.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/platform/result.h"

namespace orvia {

enum class ImageFormat { Png, Jpeg, Gif, WebP, Bmp, Tiff };

struct ImageSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const ImageSize&) const = default;
};

// Decoded at four bytes a pixel, and held twice while printing (the texture
// and the surface drawn from it): 100 megapixels is already 800 MB, more
// than the tabs beside it can spare, and more than any paper shows.
inline constexpr std::uint64_t kMaxPrintPixels = 100'000'000;
// cairo's own limit for a side of an image surface: anything longer fails
// only after the whole decode.
inline constexpr std::uint32_t kMaxPrintSide = 32'767;

// The format by the file's first bytes. Two letters do not make a bitmap:
// "BM" must be followed by a file header and a DIB header that agree, or a
// text that happens to start so would go to the print dialog.
std::optional<ImageFormat> imageFormat(std::string_view firstBytes);

// Up to `count` bytes of the file from `offset`; fewer at its end.
using ReadAt = std::function<std::string(std::uint64_t offset, std::size_t count)>;

// The decoded size, by the headers alone (for a JPEG, its segments up to
// the frame header; for a TIFF, its first directory). An error for a
// truncated or inconsistent header and for an unknown format.
Result<ImageSize> imageSize(const ReadAt& read);
Result<ImageSize> imageSize(std::string_view wholeOrFirstBytes);
Result<ImageSize> imageSizeOfFile(const std::filesystem::path& file);

// Whether the print dialog may decode the image: its size is readable and
// within the caps above. The error is a text for the user.
Status printableImage(const std::filesystem::path& file);

}  // namespace orvia
