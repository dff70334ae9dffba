/*
 * Builds small images by hand, headers without real pixels behind them, and checks the format,
 * size and print verdict drawn from them. The byte helpers write what the readers under test take
 * apart, and the builders put the fields in place. The first test goes through a table of sound,
 * cut and contradictory headers in memory; the second writes files and compares the refusal shown
 * to the user.
 */
#include "app/platform/image_header.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

namespace orvia {
namespace {

using namespace std::string_literals;

std::string le16(std::uint32_t v) { return {char(v & 0xff), char(v >> 8 & 0xff)}; }
std::string le32(std::uint32_t v) { return le16(v & 0xffff) + le16(v >> 16); }
std::string be16(std::uint32_t v) { return {char(v >> 8 & 0xff), char(v & 0xff)}; }
std::string be32(std::uint32_t v) { return be16(v >> 16) + be16(v & 0xffff); }

// A signature and an IHDR chunk: no pixels, which no check here may need.
std::string png(std::uint32_t width, std::uint32_t height) {
  // The s suffix keeps the zero bytes that a plain literal would end at. "CRC!" is no real
  // checksum, and the size is read without checking it.
  return "\x89PNG\r\n\x1a\n"s + be32(13) + "IHDR" + be32(width) + be32(height) + "\x08\x06\0\0\0"s + "CRC!";
}

// A JFIF segment and metadata ahead of the frame header, as cameras write.
std::string jpeg(std::uint32_t width, std::uint32_t height) {
  // 6 + 3000 bytes put the frame header far beyond the 30 bytes read first, so the reader has to
  // step over whole segments.
  const std::string exif = "Exif\0\0"s + std::string(3000, 'x');
  // The segments before the frame end at 2 + 18 + 3010 = 3030, where a fill byte ff precedes ff
  // c2.
  return "\xff\xd8"s + "\xff\xe0"s + be16(16) + "JFIF\0\1\1\0\0\1\0\1\0\0"s + "\xff\xe1"s + be16(2 + exif.size()) +
         exif + "\xff\xff\xc2"s + be16(17) + "\x08"s + be16(height) + be16(width) + std::string(12, '\x01') +
         "\xff\xda";
}

// A global colour table and a graphic control extension before the frame.
std::string gif(std::uint32_t screenWidth, std::uint32_t screenHeight, std::uint32_t frameRight = 0) {
  // 81 announces a colour table of 12 bytes, written as zeros. frameRight is the frame's left
  // edge, and with a width of 1 the frame ends at frameRight + 1.
  return "GIF89a"s + le16(screenWidth) + le16(screenHeight) + "\x81\0\0"s + std::string(12, '\0') +
         "\x21\xf9\x04\0\0\0\0\0"s + "\x2c"s + le16(frameRight) + le16(0) + le16(1) + le16(1) + "\0"s;
}

// The defaults agree with one another: a 64x32 bitmap of three bytes a pixel, with 14 + 40 + 6144
// = 6198 bytes stated. A case overrides the fields it is about; the pixels themselves are never
// written.
struct Bmp {
  std::uint32_t dibSize = 40;
  std::int32_t width = 64;
  std::int32_t height = 32;
  std::uint32_t planes = 1;
  std::uint32_t fileSize = 14 + 40 + 64 * 32 * 3;
  std::uint32_t pixelsAt = 14 + 40;
  std::string bytes() const {
    std::string dib = le32(dibSize);
    // The core header's sides take 16 bits. The other branch writes 16 bytes of fields with the
    // length included, and zeros fill the rest up to dibSize.
    if (dibSize == 12)
      dib += le16(width) + le16(height) + le16(planes) + le16(24);
    else
      dib += le32(width) + le32(height) + le16(planes) + le16(24) + std::string(dibSize - 16, '\0');
    return "BM"s + le32(fileSize) + le32(0) + le32(pixelsAt) + dib;
  }
};

std::string webpVp8x(std::uint32_t width, std::uint32_t height) {
  // Cutting the top byte of the 32-bit value leaves the 24-bit field. The result is 30 bytes, just
  // what webpSize reads.
  return "RIFF"s + le32(100) + "WEBPVP8X" + le32(10) + le32(0) + le32(width - 1).substr(0, 3) +
         le32(height - 1).substr(0, 3);
}

// A lossless WebP: 14 bits each for width - 1 and height - 1.
std::string webpVp8l(std::uint32_t width, std::uint32_t height) {
  // The fields end at byte 25; the five bytes of padding bring it to the 30 that webpSize reads in
  // one go.
  return "RIFF"s + le32(100) + "WEBPVP8L" + le32(10) + "\x2f" + le32((width - 1) | (height - 1) << 14) + "pad!!";
}

// The first directory after a gap, as a writer that puts the pixels first
// leaves it.
std::string tiffLittle(std::uint32_t width, std::uint32_t height) {
  const std::uint32_t directory = 4096;
  // Width is a LONG and height a SHORT with two bytes of filler; the third entry, 259, is there to
  // be passed over.
  return "II*\0"s + le32(directory) + std::string(directory - 8, '\0') + le16(3) + le16(256) + le16(4) + le32(1) +
         le32(width) + le16(257) + le16(3) + le32(1) + le16(height) + le16(0) + le16(259) + le16(3) + le32(1) +
         le32(1) + le32(0);
}

std::string tiffBig(std::uint32_t width, std::uint32_t height) {
  // The types are swapped here: 70000 does not fit in 16 bits, so the height has to be a LONG.
  return "MM\0*"s + be32(8) + be16(2) + be16(256) + be16(3) + be32(1) + be16(width) + be16(0) + be16(257) + be16(4) +
         be32(1) + be32(height) + be32(0);
}

TEST(ImageHeader, FormatAndSizeFromTheHeadersAlone) {
  const std::string bmp = Bmp{}.bytes();
  const std::string jpg = jpeg(4032, 3024);
  // Format and size are expected separately: a file can be known by its signature and still have
  // no readable size.
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<ImageFormat> format;
    std::optional<ImageSize> size;
  };
  const Case cases[] = {
      {"png", png(1200, 800), ImageFormat::Png, ImageSize{1200, 800}},
      {"huge png, header only", png(30000, 30000), ImageFormat::Png, ImageSize{30000, 30000}},
      {"jpeg behind exif and fill bytes", jpg, ImageFormat::Jpeg, ImageSize{4032, 3024}},
      {"gif", gif(320, 200), ImageFormat::Gif, ImageSize{320, 200}},
      {"gif frame beyond its screen", gif(1, 1, 40000), ImageFormat::Gif, ImageSize{40001, 1}},
      {"bmp", bmp, ImageFormat::Bmp, ImageSize{64, 32}},
      {"bmp top-down", Bmp{.height = -32}.bytes(), ImageFormat::Bmp, ImageSize{64, 32}},
      {"bmp core header", Bmp{.dibSize = 12, .pixelsAt = 26}.bytes(), ImageFormat::Bmp, ImageSize{64, 32}},
      {"bmp v5 header", Bmp{.dibSize = 124, .pixelsAt = 138}.bytes(), ImageFormat::Bmp, ImageSize{64, 32}},
      {"webp extended", webpVp8x(5000, 7000), ImageFormat::WebP, ImageSize{5000, 7000}},
      {"webp lossless", webpVp8l(640, 480), ImageFormat::WebP, ImageSize{640, 480}},
      {"tiff, directory far in", tiffLittle(2480, 3508), ImageFormat::Tiff, ImageSize{2480, 3508}},
      {"tiff big-endian", tiffBig(300, 70000), ImageFormat::Tiff, ImageSize{300, 70000}},

      // Text that starts like a bitmap, and bitmaps whose headers disagree.
      {"text", "BM hola, esto es un acta de notas\n", std::nullopt, std::nullopt},
      {"bmp, odd dib size", Bmp{.dibSize = 41}.bytes(), std::nullopt, std::nullopt},
      {"bmp, two planes", Bmp{.planes = 2}.bytes(), std::nullopt, std::nullopt},
      {"bmp, pixels inside the headers", Bmp{.pixelsAt = 20}.bytes(), std::nullopt, std::nullopt},
      {"bmp, pixels past the file", Bmp{.fileSize = 60, .pixelsAt = 64}.bytes(), std::nullopt, std::nullopt},
      {"bmp, no width", Bmp{.width = 0}.bytes(), std::nullopt, std::nullopt},
      {"bmp, cut in its dib header", bmp.substr(0, 20), std::nullopt, std::nullopt},

      // Known by their signature, but cut before their size.
      {"png, cut in IHDR", png(10, 10).substr(0, 20), ImageFormat::Png, std::nullopt},
      {"png, no IHDR first", png(10, 10).replace(12, 4, "tEXt"), ImageFormat::Png, std::nullopt},
      {"png, zero width", png(0, 10), ImageFormat::Png, std::nullopt},
      {"jpeg, cut before its frame", jpg.substr(0, 500), ImageFormat::Jpeg, std::nullopt},
      {"jpeg, scan before any frame", "\xff\xd8\xff\xda\0\x02"s, ImageFormat::Jpeg, std::nullopt},
      {"gif, cut in its screen", gif(10, 10).substr(0, 9), ImageFormat::Gif, std::nullopt},
      {"webp, cut", webpVp8x(10, 10).substr(0, 26), ImageFormat::WebP, std::nullopt},
      {"tiff, directory past the end", "II*\0"s + le32(1 << 20), ImageFormat::Tiff, std::nullopt},

      {"pdf", "%PDF-1.7\n", std::nullopt, std::nullopt},
      {"empty", "", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(imageFormat(c.bytes.substr(0, 32)), c.format) << c.name;
    const auto size = imageSize(c.bytes);
    EXPECT_EQ(size ? std::optional(size.value()) : std::nullopt, c.size) << c.name;
  }
}

TEST(ImageHeader, ThePrintDialogTakesWhatFitsItsCapsAndRefusesTheRestUndecoded) {
  // The process id keeps test runs at the same time out of each other's directory.
  const auto dir = std::filesystem::temp_directory_path() / ("orvia-image-header-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<std::string> refusal;
  };
  const Case cases[] = {
      {"photo", jpeg(4032, 3024), std::nullopt},
      {"at the cap", png(10'000, 10'000), std::nullopt},
      {"huge", png(30'000, 30'000), "la imagen es demasiado grande para imprimirla (30000 × 30000 píxeles)"},
      {"over the cap", png(10'001, 10'000), "la imagen es demasiado grande para imprimirla (10001 × 10000 píxeles)"},
      {"a side past cairo's", tiffLittle(40'000, 10),
       "la imagen es demasiado grande para imprimirla (40000 × 10 píxeles)"},
      {"no size", png(1, 1).substr(0, 20), "no se pudo leer el tamaño de la imagen"},
      {"not an image", "BM hola", "el archivo no es una imagen conocida"},
  };
  for (const auto& c : cases) {
    const auto file = dir / "imagen";
    // The stream is a temporary, closed at the end of this statement, so the bytes are written out
    // before printableImage opens the file. The name is used again for each case, hence trunc.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << c.bytes;
    const auto printable = printableImage(file);
    EXPECT_EQ(printable ? std::nullopt : std::optional(printable.error()), c.refusal) << c.name;
  }
  // No text is compared, since this one ends in the system's own words for the error.
  EXPECT_FALSE(printableImage(dir / "no-existe")) << "a missing file";
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace orvia
