/*
 * Exercises file naming stage by stage and then as a whole: reading the header, the type table,
 * character replacement, the full rule and portability. Most tests run a table of inputs through
 * one function and print the input when a row fails. The last two go further than comparing text:
 * one stores a file under the names produced and compares the folder's listing with them, the
 * other checks which raw names fileInside turns down.
 */
#include "app/downloads/file_naming.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <utility>

#include "app/downloads/download_files.h"
#include "app/platform/file_names.h"
#include "app/platform/testing/scratch.h"

namespace orvia {
namespace {

using namespace std::string_literals;

// The key is in lower case because the lookup asks for exactly that spelling.
Headers disposition(const std::string& value) { return {{"content-disposition", value}}; }

// The rows set the three forms against each other in both orders. An extended value must begin
// with utf-8'', so the ISO-8859-1 rows fall back to the quoted name, or to none when there is no
// other. A value of two quote marks is empty for the quoted form, and the bare form then returns
// the marks themselves.
TEST(ContentDisposition, ExtendedThenQuotedThenBare) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"attachment; filename*=UTF-8''Informe%20final.pdf", "Informe final.pdf"},
      {"attachment; filename=\"a.pdf\"; filename*=UTF-8''b.pdf", "b.pdf"},
      {"attachment; filename*=UTF-8''b.pdf; filename=\"a.pdf\"", "b.pdf"},
      {"inline; FILENAME*=utf-8''%C3%B1and%C3%BA%20%E2%82%AC.pdf", "ñandú €.pdf"},
      {"attachment; filename*=UTF-8''a+b.pdf", "a+b.pdf"},  // "+" is not a space here
      {"attachment; filename*=ISO-8859-1''a.pdf; filename=\"b.pdf\"", "b.pdf"},
      {"attachment; filename*=ISO-8859-1''a.pdf", std::nullopt},
      {"attachment; filename=\"Notas del curso.pdf\"", "Notas del curso.pdf"},
      {"attachment; filename = \"x y.pdf\"", "x y.pdf"},
      {"attachment; filename=\"a.pdf\"; filename=\"b.pdf\"", "a.pdf"},
      {"attachment; filename=notas.xlsx; size=10", "notas.xlsx"},
      {"attachment; FileName=Bare.PDF", "Bare.PDF"},
      {"attachment; filename=\"abierto.pdf", "\"abierto.pdf"},  // no closing quote: bare
      {"attachment; filename=\"\"", "\"\""},
      {"attachment; filename=", std::nullopt},
      {"attachment", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [header, expected] : cases) {
    auto name = nombreDesdeContentDisposition(disposition(header));
    // Stops the test on an error, because the next line reads the value.
    ASSERT_TRUE(name) << header << ": " << name.error();
    EXPECT_EQ(name.value(), expected) << header;
  }
  // No header entry at all, unlike the table's last row, where the entry exists with an empty
  // value. Both must give none without an error.
  auto none = nombreDesdeContentDisposition({});
  ASSERT_TRUE(none);
  EXPECT_FALSE(none.value());
}

// Each header breaks the decoding in its own way: "%ZZ" is not hexadecimal, "%4" ends too soon,
// and "%FF%FE" decodes to bytes that are not UTF-8. In the last one the quoted name is fine, yet
// the extended form is read first and its error must stand.
TEST(ContentDisposition, MalformedExtendedNameIsAnErrorEvenBesideAGoodOne) {
  for (const char* header : {"attachment; filename*=UTF-8''mal%ZZ.pdf", "attachment; filename*=UTF-8''corto%4",
                             "attachment; filename*=UTF-8''%FF%FE.pdf",  // not UTF-8
                             "attachment; filename=\"bien.pdf\"; filename*=UTF-8''mal%.pdf"}) {
    EXPECT_FALSE(nombreDesdeContentDisposition(disposition(header))) << header;
  }
}

// An empty result means that no word of the table occurs in the type, and the callers that need an
// extension then use ".pdf". "descargable" and "desconocido" are here because a kind can be passed
// where a content type is expected.
TEST(ExtensionTable, FirstRowContainedWins) {
  const std::pair<const char*, const char*> cases[] = {
      {"application/pdf", ".pdf"},
      {"Application/PDF; charset=binary", ".pdf"},
      {"image/png; name=x.pdf", ".pdf"},  // "pdf" stands above "png"
      {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", ".xlsx"},
      {"application/vnd.ms-excel", ".xlsx"},
      {"application/msword", ".docx"},
      {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", ".docx"},
      {"application/vnd.openxmlformats-officedocument.presentationml.presentation", ".pptx"},
      {"application/vnd.ms-powerpoint", ".pptx"},
      {"image/jpeg", ".jpg"},
      {"image/jpg", ".jpg"},
      {"image/png", ".png"},
      {"image/gif", ".gif"},
      {"image/webp", ".webp"},
      {"image/bmp", ".bmp"},
      {"video/mp4", ".mp4"},
      {"video/webm", ".webm"},
      {"application/zip", ".zip"},
      {"application/x-rar-compressed", ".rar"},
      {"text/html; charset=utf-8", ""},
      {"application/octet-stream", ""},
      {"", ""},
      {"descargable", ""},
      {"desconocido", ""},
  };
  for (const auto& [type, extension] : cases) EXPECT_EQ(extensionPorContentType(type), extension) << type;
}

// The bytes C2 85 form one control character and give one underscore, while C2 A0 lies just past
// that range and stays. "CON" is unchanged because device names are left to portableFileName.
TEST(Sanitising, TheTenCharactersAndEveryControlCharacterBecomeUnderscores) {
  // The s suffix keeps the NUL inside the string, which a plain literal would end at. The literal
  // after "\x1f" is split because the following "e" would be read as another hexadecimal digit.
  const std::pair<std::string, std::string> cases[] = {
      {"a:b?.pdf", "a_b_.pdf"},
      {"acta#3.pdf", "acta_3.pdf"},
      {"<>:\"/\\|?*#", "__________"},
      {"informe.exe\0.pdf"s, "informe.exe_.pdf"},  // a NUL can no longer cut the name short
      {"a\tb\nc\rd\x1f"
       "e\x7f.pdf",
       "a_b_c_d_e_.pdf"},
      {"x\xC2\x85y.pdf", "x_y.pdf"},                 // C1 control U+0085
      {"ñandú\xC2\xA0€.pdf", "ñandú\xC2\xA0€.pdf"},  // other characters stay
      {" espacios .pdf ", " espacios .pdf "},
      {"CON", "CON"},
  };
  for (const auto& [raw, clean] : cases) EXPECT_EQ(sanitizarNombreArchivo(raw), clean) << raw;
}

// Each row gives a URL, a kind and headers. "descargable" is a kind of its own, so it beats the
// image/png header, matches no table row and yields "12345.pdf". "notas.final" has a dot and is no
// script, so the zip type does not touch it.
TEST(DownloadName, NamedByHeaderOrPathWithExtensionRules) {
  struct Case {
    const char* url;
    std::optional<std::string> kind;
    Headers headers;
    const char* name;
  };
  // The last path segment is a script name and the query is no part of it, so in the rows without
  // a disposition header the extension comes from the kind, the content type or the fallback.
  const std::string gen = "https://p.test/reportes/exportar_notas.php?curso=8";
  // Decoding happens before the finishing rules: "%2E%2E" turns into "..", is trimmed to nothing
  // and gets the fallback name. "../../etc/passwd" contains dots and gains no extension, whereas
  // "/etc/passwd" has none and gains ".pdf".
  const Case cases[] = {
      {gen.c_str(), "application/pdf", {}, "exportar_notas.pdf"},
      {gen.c_str(), "desconocido", {{"content-type", "application/vnd.ms-excel"}}, "exportar_notas.xlsx"},
      {gen.c_str(), "desconocido", {{"content-type", "text/html; charset=utf-8"}}, "exportar_notas.pdf"},
      {gen.c_str(), "desconocido", {}, "exportar_notas.pdf"},
      {gen.c_str(), std::nullopt, {{"content-type", "Application/ZIP"}}, "exportar_notas.zip"},
      {gen.c_str(), "image/png", {{"content-type", "application/zip"}}, "exportar_notas.png"},
      {"https://p.test/archivos/12345", "descargable", {{"content-type", "image/png"}}, "12345.pdf"},
      {"https://p.test/archivos/", "descargable", {}, ".pdf"},
      {"https://p.test", "application/pdf", {}, ".pdf"},
      {"https://p.test/x/informe", "application/zip", {}, "informe.zip"},
      {"https://p.test/x/notas.final", "application/zip", {}, "notas.final"},
      {"https://p.test/x/Reporte.PHTML", "application/pdf", {}, "Reporte.pdf"},
      {"https://p.test/x/script.php", "image/jpeg", {}, "script.jpg"},
      {"https://p.test/x/Acta%20de%20notas", "application/pdf", {}, "Acta de notas.pdf"},
      {"https://p.test/x/a%2Fb.pdf", "descargable", {}, "a_b.pdf"},
      {"https://p.test/x/mal%ZZ.pdf", "descargable", {}, "mal%ZZ.pdf"},  // kept as it stands
      {"https://p.test/descargar.php?archivo=a.pdf", "application/pdf", {}, "descargar.pdf"},
      {gen.c_str(), "application/pdf", disposition("attachment; filename*=UTF-8''Informe%20final.pdf"),
       "Informe final.pdf"},
      {gen.c_str(), "application/pdf", disposition("attachment; filename=\"a:b?.pdf\""), "a_b_.pdf"},
      {gen.c_str(), "application/pdf", disposition("attachment; filename=\"boletin.php\""), "boletin.pdf"},
      {gen.c_str(), "application/zip", disposition("attachment; filename=\"notas\""), "notas.zip"},
      // Names that are no plain file name get the fallback name.
      {gen.c_str(), "application/pdf", disposition("attachment; filename=\"..\""), "descarga.pdf"},
      {gen.c_str(), "application/zip", disposition("attachment; filename=."), "descarga.zip"},
      {gen.c_str(), "desconocido", disposition("attachment; filename*=UTF-8''%2E%2E"), "descarga.pdf"},
      {gen.c_str(), "application/pdf", disposition("attachment; filename*=UTF-8''..%2F..%2Fetc%2Fpasswd"),
       ".._.._etc_passwd"},
      {gen.c_str(), "application/pdf", disposition("attachment; filename=\"/etc/passwd\""), "_etc_passwd.pdf"},
      {gen.c_str(), "application/pdf", disposition("attachment; filename*=UTF-8''informe.exe%00.pdf"),
       "informe.exe_.pdf"},
  };
  for (const auto& c : cases) {
    auto name = nombreDeDescarga(c.url, c.kind, c.headers);
    ASSERT_TRUE(name) << c.url << ": " << name.error();
    EXPECT_EQ(name.value(), c.name) << c.url << " " << c.kind.value_or("(none)");
  }
  // A malformed extended name fails the whole rule, although the URL could have supplied a name.
  EXPECT_FALSE(nombreDeDescarga(gen, "application/pdf", disposition("attachment; filename*=UTF-8''x%G1.pdf")));
}

// Calls the finishing step directly, with no header or URL. An empty name was never a name and
// becomes just ".pdf", while ".." is trimmed away and gets the fallback stem. "hoja.csv" has a
// dot, so its type is not looked up.
TEST(DownloadName, CompletingANameForAFileTheEngineFetched) {
  EXPECT_EQ(completarNombre("", "application/pdf"), ".pdf");  // as a URL ending in "/"
  EXPECT_EQ(completarNombre("..", ""), "descarga.pdf");
  EXPECT_EQ(completarNombre("grafico", "image/png"), "grafico.png");
  EXPECT_EQ(completarNombre("a/b", "image/png"), "a_b.png");
  EXPECT_EQ(completarNombre("hoja.csv", "text/csv"), "hoja.csv");
}

// Names that Linux takes as they are and Windows does not: devices, trailing
// dots and spaces, folder and drive separators, over-long names. Whatever
// the server sends, the name given is one plain file on both systems, and a
// name that was already safe is left as it was.
TEST(PortableNames, WhatWindowsReadsOtherwiseBecomesAPlainNameOnBothSystems) {
  // Over the 255-byte limit by itself. With ".pdf" taking 4 bytes, 251 letters remain.
  const std::string longStem(300, 'a');
  std::string accented;
  // Two bytes per letter. ".docx" leaves 250 bytes, which is 125 whole letters, so the expected
  // cut does not split one.
  for (int i = 0; i < 140; ++i) accented += "ñ";  // 280 bytes, 140 UTF-16 units
  const struct {
    std::string raw;       // what the server names the file
    std::string expected;  // what completarNombre makes of it, for application/pdf
  } cases[] = {
      {"CON", "_CON.pdf"},
      {"con.txt", "_con.txt"},  // "_con.pdf" would be "_CON.pdf" on Windows
      {"NUL.txt", "_NUL.txt"},
      {"nul.tar.gz", "_nul.tar.gz"},
      {"com1", "_com1.pdf"},
      {"Lpt9.docx", "_Lpt9.docx"},
      {"COM\xC2\xB9.pdf", "_COM\xC2\xB9.pdf"},
      {"aux .pdf", "_aux .pdf"},
      {"CONOUT$", "_CONOUT$.pdf"},
      {"informe.pdf.", "informe.pdf"},
      {"informe.pdf   ", "informe.pdf"},
      {"informe. . .", "informe.pdf"},
      {"...", "descarga.pdf"},  // as ".." always was
      {". .", "descarga.pdf"},
      {"a\\b.pdf", "a_b.pdf"},
      {"..\\..\\evil.pdf", ".._.._evil.pdf"},
      {"C:x.pdf", "C_x.pdf"},
      {"c:\\windows\\win.ini", "c__windows_win.ini"},
      {"notas:secreto.pdf", "notas_secreto.pdf"},
      {longStem + ".pdf", std::string(251, 'a') + ".pdf"},
      {accented + ".docx", accented.substr(0, 250) + ".docx"},
      {longStem, std::string(251, 'a') + ".pdf"},
      {"x." + longStem, "x." + std::string(253, 'a')},  // no extension worth keeping
      // Safe everywhere already: unchanged.
      {"console.pdf", "console.pdf"},
      {"CONTRATO.pdf", "CONTRATO.pdf"},
      {"com10.pdf", "com10.pdf"},
      {"lpt.pdf", "lpt.pdf"},
      {"nula.pdf", "nula.pdf"},
      {"tesis .final.pdf", "tesis .final.pdf"},
      {".pdf", ".pdf"},
      {"ñandú €.pdf", "ñandú €.pdf"},
      {std::string(251, 'b') + ".pdf", std::string(251, 'b') + ".pdf"},
  };
  const auto folder = testing::makeScratchFolder("orvia-names");
  // Several rows end in the same name; "informe.pdf" comes from three of them. The set tells which
  // names are already on disk.
  std::set<std::string> made;
  for (const auto& c : cases) {
    const std::string name = completarNombre(c.raw, "application/pdf");
    EXPECT_EQ(name, c.expected) << c.raw;
    // Judges the result by the platform's own check, apart from the expected text in the table.
    EXPECT_FALSE(unportableNameReason(name).has_value()) << name;
    // The name really names one file of its own in the folder, by that same
    // name: a device, a stripped dot or a second folder would not.
    auto path = fileInside(folder, name);
    ASSERT_TRUE(path.ok()) << name << ": " << path.error();
    auto partial = PartialFile::create(folder, PartialFile::Access::OwnerOnly);
    ASSERT_TRUE(partial.ok()) << partial.error();
    ASSERT_TRUE(partial.value().append(c.raw).ok());
    // Only the first row to yield a name keeps its file under it. For a repeat the hidden file is
    // not kept and goes away at the end of the loop step.
    if (made.insert(name).second) {
      ASSERT_TRUE(partial.value().keepAs(path.value()).ok()) << name;
    }
  }
  std::set<std::string> listed;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    EXPECT_TRUE(entry.is_regular_file()) << entry.path();
    // u8string gives UTF-8 whatever the system's own path encoding, but in char8_t, so the bytes
    // are copied into a std::string to compare with the names.
    const auto name = entry.path().filename().u8string();
    listed.insert(std::string(name.begin(), name.end()));
  }
  // Equality checks both directions: a missing entry would mean that two names landed on one file
  // or that one went elsewhere, and an extra entry that a hidden file was left behind.
  EXPECT_EQ(listed, made);
  std::filesystem::remove_all(folder);
}

// fileInside refuses such names instead of repairing them, so a caller has to run the naming rules
// first.
TEST(PortableNames, TheTemporaryCopyRefusesWhatWindowsWouldReadOtherwise) {
  const std::filesystem::path folder = "carpeta";
  // The last name is 256 bytes, one more than the limit.
  const std::string bad[] = {"",        ".",         "..",     "...",           "a/b",
                             "a\\b",    "..\\x",     "C:x",    "notas:secreto", "CON",
                             "nul.txt", "Com1 .pdf", "x.pdf.", "x.pdf ",        std::string(256, 'a')};
  for (const auto& name : bad) EXPECT_FALSE(fileInside(folder, name).ok()) << name;
  for (const char* good : {"a.pdf", ".pdf", "ñandú.pdf", "console.pdf", "tesis (1).docx"}) {
    const auto path = fileInside(folder, good);
    ASSERT_TRUE(path.ok()) << good;
    // The parent is still the given folder, so the name counted as a single component.
    EXPECT_EQ(path.value().parent_path(), folder);
    const auto name = path.value().filename().u8string();
    EXPECT_EQ(std::string(name.begin(), name.end()), good);
  }
}

}  // namespace
}  // namespace orvia
