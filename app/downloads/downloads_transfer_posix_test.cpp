// Transfers that meet a folder closed by its permission bits or a disk
// filled by a file-size limit: POSIX's own ways to bring those about.
#include "app/downloads/downloads_test.h"
#include "app/platform/testing/posix_faults.h"

namespace orvia::downloads_test {
namespace {

TEST_F(DownloadsTest, ATemporaryFolderThatCannotBeWrittenStopsTheTransfer) {
  const std::filesystem::path readOnly = testing::unwritableFolder(chosen);
  folders.temp = readOnly;
  // Three chunks are on offer, but the partial file cannot be created when the first one arrives;
  // that error ends the transfer and the other two are not delivered.
  http.answers[kStored] = pdf({"uno", "dos", "tres"});
  download(kStored, "descargable");
  ASSERT_EQ(snacks.shown.size(), 1u);
  EXPECT_TRUE(
      snacks.shown[0].text.starts_with("❌ Error al descargar: no se pudo crear un archivo en " + readOnly.string()))
      << snacks.shown[0].text;
  EXPECT_EQ(http.chunksDelivered, 1u) << "the transfer stops at the first bytes";
  EXPECT_TRUE(dialogs.calls.empty());
}

TEST_F(DownloadsTest, AFullDiskDuringTheTransferLeavesNoPartialCopy) {
  http.answers[kStored] = pdf({std::string(6, 'a'), std::string(6, 'b'), std::string(6, 'c')});
  {
    // The first 6 bytes fit under the limit of 8; the second chunk would make 12, so its write
    // fails and the third is not delivered. The block keeps the limit around the download and away
    // from the checks.
    testing::FileSizeLimit full(8);
    ASSERT_TRUE(full.applied());
    download(kStored, "descargable");
  }
  ASSERT_EQ(snacks.shown.size(), 1u);
  EXPECT_TRUE(snacks.shown[0].text.starts_with("❌ Error al descargar: no se pudo escribir")) << snacks.shown[0].text;
  EXPECT_EQ(http.chunksDelivered, 2u);
  EXPECT_TRUE(namesIn(folders.temp).empty());
  EXPECT_TRUE(dialogs.calls.empty());
}

TEST_F(DownloadsTest, AChosenPlaceThatCannotBeWrittenLeavesTheCopyInTemp) {
  http.answers[kStored] = pdf({"contenido nuevo"});
  // The transfer itself succeeds and only the copy to the chosen place fails, hence the different
  // message, the file kept in the temporary folder and the reload.
  dialogs.answer = std::optional<std::filesystem::path>(testing::unwritableFolder(chosen) / "guia.pdf");
  download(kStored, "descargable");
  ASSERT_EQ(snacks.shown.size(), 1u);
  EXPECT_TRUE(snacks.shown[0].text.starts_with("No se pudo guardar: ")) << snacks.shown[0].text;
  EXPECT_EQ(snacks.shown[0].color, SnackColor::Red);
  ASSERT_EQ(log.size(), 1u);
  // Only the two ends are fixed; the error text between the brackets is left open.
  EXPECT_TRUE(log[0].starts_with("Guardar como falló (") && log[0].ends_with(") -> se deja en Temp")) << log[0];
  EXPECT_EQ(readFile(folders.temp / "guia.pdf"), "contenido nuevo");
  EXPECT_EQ(reloads, 1);
}

}  // namespace
}  // namespace orvia::downloads_test
