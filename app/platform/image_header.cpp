#include "app/platform/image_header.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "app/platform/file_io.h"
#include "app/platform/unique_fd.h"

namespace orvia {
namespace {

constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";
constexpr std::string_view kJpegStart = "\xff\xd8\xff";
// The lengths a DIB header may state, from the 12-byte core header to the 124-byte V5 one;
// bmpHeader refuses any other.
constexpr std::array<std::uint32_t, 6> kDibHeaderSizes = {12, 40, 52, 56, 108, 124};
constexpr std::size_t kBmpFileHeader = 14;
// The blocks before a JPEG's frame header or a GIF's first frame are
// metadata; a file that needs more of them than this is not read on.
constexpr int kMaxHeaderBlocks = 512;
constexpr std::uint16_t kTiffWidthTag = 256;
constexpr std::uint16_t kTiffHeightTag = 257;

// The cast matters where char is signed: ff would widen to ffffffff and swamp the bytes joined to
// it. None of these helpers checks bounds, so callers make sure of the length first.
std::uint32_t byteAt(std::string_view b, std::size_t i) { return static_cast<unsigned char>(b[i]); }
std::uint32_t le16(std::string_view b, std::size_t i) { return byteAt(b, i) | byteAt(b, i + 1) << 8; }
std::uint32_t le24(std::string_view b, std::size_t i) { return le16(b, i) | byteAt(b, i + 2) << 16; }
std::uint32_t le32(std::string_view b, std::size_t i) { return le16(b, i) | le16(b, i + 2) << 16; }
std::uint32_t be16(std::string_view b, std::size_t i) { return byteAt(b, i) << 8 | byteAt(b, i + 1); }
std::uint32_t be32(std::string_view b, std::size_t i) { return be16(b, i) << 16 | be16(b, i + 2); }

Error unreadable() { return Error{"no se pudo leer el tamaño de la imagen"}; }

// Exactly `count` bytes from `offset`, or none when the file ends first.
std::optional<std::string> exactly(const ReadAt& read, std::uint64_t offset, std::size_t count) {
  std::string bytes = read(offset, count);
  if (bytes.size() != count) return std::nullopt;
  return bytes;
}

struct BmpHeader {
  std::int64_t width = 0;
  std::int64_t height = 0;
};

std::optional<BmpHeader> bmpHeader(std::string_view b) {
  if (!b.starts_with("BM") || b.size() < kBmpFileHeader + 4) return std::nullopt;
  const std::uint32_t fileSize = le32(b, 2);
  const std::uint32_t pixelsAt = le32(b, 10);
  const std::uint32_t dibSize = le32(b, 14);
  if (std::find(kDibHeaderSizes.begin(), kDibHeaderSizes.end(), dibSize) == kDibHeaderSizes.end()) return std::nullopt;
  // For a 40-byte DIB header this is 54; pixels said to start at 20 would lie inside the headers.
  const std::uint32_t headers = kBmpFileHeader + dibSize;
  if (pixelsAt < headers || fileSize < pixelsAt) return std::nullopt;
  BmpHeader header;
  std::uint32_t planes = 0;
  // The core header has unsigned 16-bit sides, the later ones signed 32-bit sides, which moves the
  // plane count from 22 to 26.
  if (dibSize == 12) {
    if (b.size() < 24) return std::nullopt;
    header = {le16(b, 18), le16(b, 20)};
    planes = le16(b, 22);
  } else {
    if (b.size() < 28) return std::nullopt;
    header = {static_cast<std::int32_t>(le32(b, 18)), static_cast<std::int32_t>(le32(b, 22))};
    planes = le16(b, 26);
  }
  // A negative height is a picture stored top row first.
  if (planes != 1 || header.width <= 0 || header.height == 0) return std::nullopt;
  return header;
}

// The explicit length 4 keeps the zero byte: without it "MM\0*" would shrink to "MM" and match
// plain text.
bool isTiff(std::string_view b) {
  return b.starts_with(std::string_view("II*\0", 4)) || b.starts_with(std::string_view("MM\0*", 4));
}

bool isWebP(std::string_view b) { return b.size() >= 12 && b.starts_with("RIFF") && b.substr(8, 4) == "WEBP"; }

Result<ImageSize> sized(std::uint64_t width, std::uint64_t height) {
  if (width == 0 || height == 0 || width > UINT32_MAX || height > UINT32_MAX) return unreadable();
  return ImageSize{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
}

Result<ImageSize> pngSize(const ReadAt& read) {
  const auto b = exactly(read, 0, 24);
  // The first chunk must be an IHDR of 13 bytes: its length stands at 8, its type at 12, then
  // width and height, big-endian.
  if (!b || be32(*b, 8) != 13 || b->substr(12, 4) != "IHDR") return unreadable();
  return sized(be32(*b, 16), be32(*b, 20));
}

// The logical screen, or the first frame where it reaches beyond it: a
// decoder grows its canvas to the frame.
Result<ImageSize> gifSize(const ReadAt& read) {
  const auto screen = exactly(read, 0, 13);
  if (!screen) return unreadable();
  std::uint64_t width = le16(*screen, 6);
  std::uint64_t height = le16(*screen, 8);
  std::uint64_t at = 13;
  // A global colour table follows the screen when the top bit is set, with three bytes for each of
  // 2^(n+1) colours: 81 gives n = 1, so 3 << 2 = 12 bytes to skip.
  if (const std::uint32_t packed = byteAt(*screen, 10); packed & 0x80) at += 3u << ((packed & 0x07) + 1);
  for (int blocks = 0; blocks < kMaxHeaderBlocks; ++blocks) {
    const auto introducer = exactly(read, at, 2);
    if (!introducer) return unreadable();
    if ((*introducer)[0] == '\x2c') {
      const auto frame = exactly(read, at + 1, 8);
      if (!frame) return unreadable();
      // Left edge plus width, in 64 bits: a frame 1 wide at 40000 on a 1x1 screen makes the width
      // 40001.
      width = std::max<std::uint64_t>(width, std::uint64_t{le16(*frame, 0)} + le16(*frame, 4));
      height = std::max<std::uint64_t>(height, std::uint64_t{le16(*frame, 2)} + le16(*frame, 6));
      return sized(width, height);
    }
    if ((*introducer)[0] != '\x21') return unreadable();
    // An extension: its label, then sub-blocks until an empty one.
    at += 2;
    for (;;) {
      const auto length = exactly(read, at, 1);
      if (!length) return unreadable();
      at += 1 + byteAt(*length, 0);
      if (byteAt(*length, 0) == 0) break;
    }
  }
  return unreadable();
}

Result<ImageSize> jpegSize(const ReadAt& read) {
  std::uint64_t at = 2;
  for (int segments = 0; segments < kMaxHeaderBlocks; ++segments) {
    const auto marker = exactly(read, at, 2);
    if (!marker || byteAt(*marker, 0) != 0xff) return unreadable();
    const std::uint32_t code = byteAt(*marker, 1);
    if (code == 0xff) {  // fill byte before a marker
      // The second ff may itself begin the marker, so this moves one byte: ff ff c2 is read again
      // as ff c2.
      ++at;
      continue;
    }
    if (code == 0x01 || (code >= 0xd0 && code <= 0xd7)) {  // no length of their own
      at += 2;
      continue;
    }
    // Scan data or the end before any frame header: nothing to size.
    if (code == 0xd9 || code == 0xda) return unreadable();
    const auto length = exactly(read, at + 2, 2);
    if (!length || be16(*length, 0) < 2) return unreadable();
    // c4, c8 and cc lie in the range of the frame headers but are a Huffman table, a reserved code
    // and arithmetic coding settings.
    const bool frameHeader = code >= 0xc0 && code <= 0xcf && code != 0xc4 && code != 0xc8 && code != 0xcc;
    if (frameHeader) {
      const auto frame = exactly(read, at + 4, 5);
      if (!frame) return unreadable();
      // After the sample precision byte comes the height, then the width.
      return sized(be16(*frame, 3), be16(*frame, 1));
    }
    // The length counts its own two bytes but not the marker: a segment of length 16 moves on by
    // 18.
    at += 2 + be16(*length, 0);
  }
  return unreadable();
}

Result<ImageSize> webpSize(const ReadAt& read) {
  const auto b = exactly(read, 0, 30);
  if (!b) return unreadable();
  const std::string_view chunk = std::string_view(*b).substr(12, 4);
  // The sides are stored less one, in 24 bits each: 4999 means 5000.
  if (chunk == "VP8X") return sized(le24(*b, 24) + 1, le24(*b, 27) + 1);
  if (chunk == "VP8L") {
    if (byteAt(*b, 20) != 0x2f) return unreadable();
    const std::uint32_t bits = le32(*b, 21);
    // Two 14-bit fields packed from the lowest bit up, again less one.
    return sized((bits & 0x3fff) + 1, ((bits >> 14) & 0x3fff) + 1);
  }
  if (chunk == "VP8 ") {
    if (b->substr(23, 3) != "\x9d\x01\x2a") return unreadable();
    // The two top bits of each field are a scaling hint, not part of the size.
    return sized(le16(*b, 26) & 0x3fff, le16(*b, 28) & 0x3fff);
  }
  return unreadable();
}

Result<ImageSize> bmpSize(const ReadAt& read) {
  // Not exactly(): a bitmap with a core header can be shorter than 30 bytes, and bmpHeader checks
  // the length itself.
  const auto header = bmpHeader(read(0, 30));
  if (!header) return unreadable();
  // Negated in 64 bits, where even the lowest 32-bit height has a positive counterpart.
  return sized(static_cast<std::uint64_t>(header->width),
               static_cast<std::uint64_t>(header->height < 0 ? -header->height : header->height));
}

// The first directory's width and height.
Result<ImageSize> tiffSize(const ReadAt& read) {
  const auto head = exactly(read, 0, 8);
  if (!head) return unreadable();
  const bool little = (*head)[0] == 'I';
  const auto u16 = [little](std::string_view b, std::size_t i) { return little ? le16(b, i) : be16(b, i); };
  const auto u32 = [little](std::string_view b, std::size_t i) { return little ? le32(b, i) : be32(b, i); };
  const std::uint64_t directory = u32(*head, 4);
  const auto count = exactly(read, directory, 2);
  if (!count) return unreadable();
  const auto entries = exactly(read, directory + 2, std::size_t{u16(*count, 0)} * 12);
  if (!entries) return unreadable();
  // A tag that never turns up leaves its side at 0, which sized() refuses.
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  for (std::size_t at = 0; at < entries->size(); at += 12) {
    const std::uint32_t tag = u16(*entries, at);
    if (tag != kTiffWidthTag && tag != kTiffHeightTag) continue;
    const std::uint32_t type = u16(*entries, at + 2);
    // SHORT (3) sits in the first half of the value field, LONG (4) fills it.
    if (type != 3 && type != 4) return unreadable();
    // Big-endian, 300 as a SHORT is 01 2c 00 00; read as a LONG it would come out as 19660800.
    const std::uint64_t value = type == 3 ? u16(*entries, at + 8) : u32(*entries, at + 8);
    (tag == kTiffWidthTag ? width : height) = value;
  }
  return sized(width, height);
}

}  // namespace

std::optional<ImageFormat> imageFormat(std::string_view b) {
  if (b.starts_with(kPngSignature)) return ImageFormat::Png;
  if (b.starts_with(kJpegStart)) return ImageFormat::Jpeg;
  if (b.starts_with("GIF87a") || b.starts_with("GIF89a")) return ImageFormat::Gif;
  if (isWebP(b)) return ImageFormat::WebP;
  if (isTiff(b)) return ImageFormat::Tiff;
  if (bmpHeader(b)) return ImageFormat::Bmp;
  return std::nullopt;
}

Result<ImageSize> imageSize(const ReadAt& read) {
  const std::string first = read(0, 30);
  const auto format = imageFormat(first);
  if (!format) return Error{"el archivo no es una imagen conocida"};
  switch (*format) {
    case ImageFormat::Png:
      return pngSize(read);
    case ImageFormat::Jpeg:
      return jpegSize(read);
    case ImageFormat::Gif:
      return gifSize(read);
    case ImageFormat::WebP:
      return webpSize(read);
    case ImageFormat::Bmp:
      return bmpSize(read);
    case ImageFormat::Tiff:
      return tiffSize(read);
  }
  return unreadable();
}

Result<ImageSize> imageSize(std::string_view bytes) {
  return imageSize([bytes](std::uint64_t offset, std::size_t count) {
    // Offsets come from the file's own fields and may point past its end, where substr would
    // throw.
    if (offset >= bytes.size()) return std::string();
    return std::string(bytes.substr(static_cast<std::size_t>(offset), count));
  });
}

Result<ImageSize> imageSizeOfFile(const std::filesystem::path& file) {
  UniqueFd fd(openForReading(file));
  if (!fd) return Error{"no se pudo abrir la imagen: " + std::string(std::strerror(errno))};
  return imageSize([&fd](std::uint64_t offset, std::size_t count) {
    std::string bytes(count, '\0');
    std::size_t done = 0;
    while (done < count) {
      const std::int64_t n = readAt(fd.get(), bytes.data() + done, count - done, offset + done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
    return bytes;
  });
}

Status printableImage(const std::filesystem::path& file) {
  const auto size = imageSizeOfFile(file);
  if (!size) return Error{size.error()};
  const auto [width, height] = size.value();
  // 10000 x 10000 is just within the pixel cap and 10001 x 10000 is not; 40000 x 10 has few pixels
  // but too long a side.
  if (width > kMaxPrintSide || height > kMaxPrintSide || std::uint64_t{width} * height > kMaxPrintPixels) {
    return Error{"la imagen es demasiado grande para imprimirla (" + std::to_string(width) + " × " +
                 std::to_string(height) + " píxeles)"};
  }
  return okStatus();
}

}  // namespace orvia
