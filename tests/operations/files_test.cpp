// Loading, saving and clearing the memory images.
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "SimFixture.h"
#include "operations/MemoryFiles.h"
#include "platform/Format.h"
#include "support/Tools.h"

namespace pinwright::testing {
namespace {

class Files : public SimFixture {
 protected:
  void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
  }
  std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // A HEX file holding bytes at address `at`.
  void WriteHex(const std::string& path, int at, const std::vector<uint8_t>& bytes) {
    THexFile hex(nullptr);
    hex.SetHexfileVersion(hv32Bit);
    hex.SetDataSize(at + static_cast<int>(bytes.size()));
    for (size_t i = 0; i < bytes.size(); ++i) hex.SetDataBin(at + static_cast<int>(i), bytes[i]);
    hex.Update();
    hex.SaveToFile(path);
  }
  // Bytes a HEX file holds, read back with a fresh component.
  std::vector<uint8_t> HexBytes(const std::string& path, int size, size_t* lines = nullptr) {
    THexFile hex(nullptr);
    hex.SetUnusedBytes(0xFF);
    hex.SetDataSize(size);
    hex.LoadFromFile(path);
    hex.Update();
    if (lines) *lines = hex.HexLines().size();
    return {hex.DataBinBuffer().begin(), hex.DataBinBuffer().end()};
  }
  std::vector<uint8_t> Padded(std::vector<uint8_t> v, size_t n) {
    v.resize(n, 0xFF);
    return v;
  }
};

TEST(SizeWarning, TextNamesTheFileWithoutFolder) {
  EXPECT_EQ(SizeWarningText("/tmp/x/big.bin", 0x3001, 0x3000),
            "Filesize of big.bin: 003001 is bigger \n\rthan Device-Memory: 003000 !");
  EXPECT_EQ(SizeWarningText("u.hex", 0x1234567, 0), "Filesize of u.hex: 1234567 is bigger \n\rthan Device-Memory: 000000 !");
}

TEST(FileKinds, BinaryOnlyForTheBinExtensionInAnyCase) {
  EXPECT_TRUE(IsBinaryFileName("a.bin"));
  EXPECT_TRUE(IsBinaryFileName("/x/A.BIN"));
  EXPECT_TRUE(IsBinaryFileName("a.Bin"));
  EXPECT_FALSE(IsBinaryFileName("a.hex"));
  EXPECT_FALSE(IsBinaryFileName("a.txt"));
  EXPECT_FALSE(IsBinaryFileName("bin"));
  EXPECT_FALSE(IsBinaryFileName("/x.bin/a"));
}

TEST_F(Files, HexLoadGivesTheFullDeviceSizeWithFFBeyondTheFile) {
  const std::string path = TempFile("small.hex");
  WriteHex(path, 0, Pattern(16, 1));
  Host.OpenFileNames = {path};
  Actions->LoadProgMemActExecute();
  EXPECT_TRUE(Data.ProgMemLoaded);
  EXPECT_EQ(Host.ProgramPane.Contents(), Padded(Pattern(16, 1), 12288));
  EXPECT_EQ(Host.FileBox[mtProgram], ShortenPath(path, 50));
  EXPECT_EQ(Data.LastFlashMemPath, IncludeTrailingPathDelimiter(TempDir.string()));
  EXPECT_EQ(Data.LastFlashMemFile, "small.hex");
  EXPECT_TRUE(Host.Boxes.empty());
  ASSERT_EQ(Host.OpenQuestions.size(), 1u);
  EXPECT_EQ(Host.OpenQuestions[0].Kind, mtProgram);
}

struct SizeCase {
  const char* Name;
  const char* File;
  bool Hex;
  size_t Bytes;  // size of the image in the file
  int Answer;    // for the warning, when one comes
  bool Warning;
  bool Loaded;
};

TEST_F(Files, LoadsWithAndWithoutTheSizeWarning) {
  const SizeCase cases[] = {
      {"short binary", "short.bin", false, 1000, mrOk, false, true},
      {"exact binary", "exact.bin", false, 2048, mrOk, false, true},
      {"long binary, OK", "long.bin", false, 3000, mrOk, true, true},
      {"long binary, Cancel", "long2.bin", false, 3000, mrCancel, true, false},
      {"capital BIN", "CAPS.BIN", false, 2049, mrOk, true, true},
      {"short hex", "short.hex", true, 1000, mrOk, false, true},
      {"long hex, OK", "long.hex", true, 2100, mrOk, true, true},
      {"long hex, Cancel", "long2.hex", true, 2100, mrCancel, true, false},
      {"txt is hex", "data.txt", true, 10, mrOk, false, true},
      {"no extension is hex", "data", true, 10, mrOk, false, true},
  };
  const std::vector<uint8_t> before(2048, 0x77);
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Host.ClearRecord();
    Host.DataPane.LoadBytes(before);
    Data.DataMemLoaded = true;
    const std::string path = TempFile(c.File);
    const auto image = Pattern(c.Bytes, 4);
    if (c.Hex)
      WriteHex(path, 0, image);
    else
      WriteFile(path, image);
    Host.OpenFileNames = {path};
    Host.BoxAnswers = {c.Answer};
    Actions->LoadDataMemActExecute();

    ASSERT_EQ(Host.Boxes.size(), c.Warning ? 1u : 0u);
    if (c.Warning) {
      EXPECT_EQ(Host.Boxes[0].Caption, "Warning !");
      EXPECT_EQ(Host.Boxes[0].Buttons, bbOkCancel);
      EXPECT_EQ(Host.Boxes[0].Icon, biWarning);
      EXPECT_EQ(Host.Boxes[0].Text, SizeWarningText(c.File, static_cast<int64_t>(c.Bytes), 2048));
    }
    EXPECT_EQ(Data.DataMemLoaded, c.Loaded);
    if (c.Loaded) {
      auto expected = image;
      expected.resize(2048, 0xFF);
      EXPECT_EQ(Host.DataPane.Contents(), expected);
    } else {
      EXPECT_EQ(Host.DataPane.Contents(), before);
    }
    // Folder, name and file box change whatever the outcome.
    EXPECT_EQ(Data.LastDataMemFile, c.File);
    EXPECT_EQ(Host.FileBox[mtData], ShortenPath(path, 50));
    Host.BoxAnswers.clear();
  }
}

// One record line with its checksum.
std::string HexRecord(int type, int address, const std::vector<uint8_t>& bytes) {
  int sum = static_cast<int>(bytes.size()) + (address >> 8) + (address & 0xFF) + type;
  std::string line = Format(":%.2x%.4x%.2x", static_cast<int>(bytes.size()), address, type);
  for (uint8_t b : bytes) {
    line += Format("%.2x", b);
    sum += b;
  }
  return line + Format("%.2x", (-sum) & 0xFF) + "\r\n";
}

// A file reaching beyond any buffer the reader allocates (512 MiB here) is one more
// file too big for the memory: the warning, then OK loads what fits and Cancel nothing.
TEST_F(Files, AFileBeyondTheReadersLimitGetsTheSizeWarning) {
  const std::string path = TempFile("far.hex");
  const auto head = Pattern(16, 5), edge = Pattern(16, 9);
  WriteText(path, HexRecord(0, 0, head) + HexRecord(0, 0x7F8, edge) + HexRecord(4, 0, {0x20, 0x00}) +
                      HexRecord(0, 0x10, {0xAB}) + ":00000001FF\r\n");
  const std::vector<uint8_t> before(2048, 0x77);
  for (int answer : {mrCancel, mrOk}) {
    SCOPED_TRACE(answer == mrOk ? "OK" : "Cancel");
    Host.ClearRecord();
    Host.DataPane.LoadBytes(before);
    Host.OpenFileNames = {path};
    Host.BoxAnswers = {answer};
    Actions->LoadDataMemActExecute();
    ASSERT_EQ(Host.Boxes.size(), 1u);
    EXPECT_EQ(Host.Boxes[0].Text, SizeWarningText(path, 0x20000011, 2048));
    EXPECT_TRUE(Host.ErrorBoxes.empty()) << Host.ErrorBoxes[0];
    EXPECT_EQ(Data.DataMemLoaded, answer == mrOk);
    std::vector<uint8_t> expected = before;
    if (answer == mrOk) {
      // The record across the end of the memory gives the bytes that fall inside it.
      expected.assign(2048, 0xFF);
      std::copy(head.begin(), head.end(), expected.begin());
      std::copy(edge.begin(), edge.begin() + 8, expected.begin() + 0x7F8);
    }
    EXPECT_EQ(Host.DataPane.Contents(), expected);
  }
}

TEST_F(Files, UserSignatureHexOnADeviceWithoutOne) {
  Bus.SetDevice(4);
  const std::string path = TempFile("user.hex");
  WriteHex(path, 0, Pattern(8, 1));
  Host.OpenFileNames = {path};
  Host.BoxAnswers = {mrOk};
  Actions->LoadUserMemActExecute();
  ASSERT_EQ(Host.Boxes.size(), 1u);
  EXPECT_EQ(Host.Boxes[0].Text, "Filesize of user.hex: 000008 is bigger \n\rthan Device-Memory: 000000 !");
  EXPECT_TRUE(Data.UserSigLoaded);
  EXPECT_EQ(Host.UserPane.DataSize(), 0);
}

TEST_F(Files, MissingFileLeavesPaneAndFileBoxAndClearsTheFlag) {
  Host.ProgramPane.LoadBytes(Pattern(12288, 2));
  Data.ProgMemLoaded = true;
  Host.FileBox[mtProgram] = "old.hex";
  Host.OpenFileNames = {TempFile("gone.hex")};
  Actions->LoadProgMemActExecute();
  EXPECT_FALSE(Data.ProgMemLoaded);
  EXPECT_EQ(Host.ProgramPane.Contents(), Pattern(12288, 2));
  EXPECT_EQ(Host.FileBox[mtProgram], "old.hex");
  EXPECT_EQ(Data.LastFlashMemFile, "gone.hex");
  EXPECT_TRUE(Host.ErrorBoxes.empty());
}

TEST_F(Files, MalformedHexShowsTheReadersErrorAndKeepsPaneAndFlag) {
  Host.ProgramPane.LoadBytes(Pattern(12288, 2));
  Data.ProgMemLoaded = true;
  const std::string path = TempFile("broken.hex");
  WriteText(path, ":0400000001020304F2\r\n:04000400010203FFEE\r\n:00000001FF\r\n");
  Host.OpenFileNames = {path};
  Actions->LoadProgMemActExecute();
  ASSERT_EQ(Host.ErrorBoxes.size(), 1u);
  EXPECT_EQ(Host.ErrorBoxes[0], std::string(hexmsg::BadChecksum) + "2");
  EXPECT_TRUE(Data.ProgMemLoaded);
  EXPECT_EQ(Host.ProgramPane.Contents(), Pattern(12288, 2));
  EXPECT_EQ(Host.FileBox[mtProgram], ShortenPath(path, 50));

  WriteText(path, "garbage\r\n");
  Host.OpenFileNames = {path};
  Data.ProgMemLoaded = false;
  Actions->LoadProgMemActExecute();
  ASSERT_EQ(Host.ErrorBoxes.size(), 2u);
  EXPECT_EQ(Host.ErrorBoxes[1], hexmsg::ColonExpected);
  EXPECT_FALSE(Data.ProgMemLoaded);
}

// Images that, programmed, would leave an erased chip: nothing to load is refused; a HEX
// file that may be cut off asks first, and the command line's way refuses it.
TEST_F(Files, ImagesThatWouldWipeAChip) {
  const std::string data = ":0400000001020304F2\r\n:0400040005060708DE\r\n";
  struct Case {
    const char* name;
    const char* file;
    std::string text;
    const char* error;  // the error box's end; empty: the warning box
  };
  const std::vector<Case> cases = {
      {"an empty HEX file", "empty.hex", "", "the file holds no data"},
      {"an empty raw image", "empty.bin", "", "the file holds no data"},
      {"only the end record", "end.hex", ":00000001FF\r\n", "the file holds no data"},
      {"only blank records", "blank.hex", ":00000000\x30\x30\r\n:00000001FF\r\n", "the file holds no data"},
      {"cut off between lines", "cut.hex", data, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = TempFile(c.file);
    WriteText(path, c.text);
    for (const bool refuse : {false, true}) {
      for (const int answer : {mrCancel, mrOk}) {
        Host.ProgramPane.LoadBytes(Pattern(12288, 2));
        Data.ProgMemLoaded = false;
        Host.ErrorBoxes.clear();
        Host.Boxes.clear();
        Host.BoxAnswers = {answer};
        Actions->MissingEndRecordIsError = refuse;
        Host.OpenFileNames = {path};
        Actions->LoadProgMemActExecute();
        const bool asked = !refuse && *c.error == 0;
        ASSERT_EQ(Host.Boxes.size(), asked ? 1u : 0u);
        if (asked) {
          EXPECT_EQ(Host.Boxes[0].Buttons, bbOkCancel);
          EXPECT_EQ(Host.Boxes[0].Icon, biWarning);
          EXPECT_EQ(Host.Boxes[0].Text, path + ": no end-of-file record, the file may be cut off\n\rLoad it anyway?");
          EXPECT_TRUE(Host.ErrorBoxes.empty());
        } else {
          ASSERT_EQ(Host.ErrorBoxes.size(), 1u);
          const std::string end = *c.error ? c.error : "no end-of-file record, the file may be cut off";
          EXPECT_EQ(Host.ErrorBoxes[0], path + ": " + end);
        }
        // Only the user's go-ahead loads it.
        const bool loaded = asked && answer == mrOk;
        EXPECT_EQ(Data.ProgMemLoaded, loaded);
        std::vector<uint8_t> expected = Pattern(12288, 2);
        if (loaded) {
          expected.assign(12288, 0xFF);
          for (uint8_t i = 0; i < 8; ++i) expected[i] = static_cast<uint8_t>(i + 1);
        }
        EXPECT_EQ(Host.ProgramPane.Contents(), expected);
      }
    }
  }
  // The end record after data makes the same file whole.
  const std::string path = TempFile("whole.hex");
  WriteText(path, data + ":00000001FF\r\n");
  Host.Boxes.clear();
  Host.OpenFileNames = {path};
  Actions->LoadProgMemActExecute();
  EXPECT_TRUE(Host.Boxes.empty());
  EXPECT_TRUE(Data.ProgMemLoaded);
}

#ifndef _WIN32  // pipes
TEST_F(Files, APipeIsRefusedInsteadOfRead) {
  const std::string path = TempFile("pipe.bin");
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  Host.OpenFileNames = {path};
  Actions->LoadProgMemActExecute();  // would block for ever on a read
  ASSERT_EQ(Host.ErrorBoxes.size(), 1u);
  EXPECT_FALSE(Data.ProgMemLoaded);
}
#endif

TEST_F(Files, CancelledDialogChangesNothing) {
  Data.LastFlashMemPath = "/somewhere/";
  Data.LastFlashMemFile = "f.hex";
  Data.ProgMemLoaded = true;
  Actions->LoadProgMemActExecute();
  Actions->SaveProgMemActExecute();
  EXPECT_EQ(Data.LastFlashMemPath, "/somewhere/");
  EXPECT_EQ(Data.LastFlashMemFile, "f.hex");
  EXPECT_TRUE(Data.ProgMemLoaded);
  ASSERT_EQ(Host.OpenQuestions.size(), 1u);
  EXPECT_EQ(Host.OpenQuestions[0].InitialDir, "/somewhere/");
  EXPECT_EQ(Host.OpenQuestions[0].InitialName, "f.hex");
  EXPECT_EQ(Host.SaveQuestions.size(), 1u);
}

TEST_F(Files, ClearForgetsTheFileAndFillsTheDeviceSize) {
  Bus.SetDevice(1);  // 128 bytes of data memory
  Host.DataPane.LoadBytes(std::vector<uint8_t>(300, 0x12));
  Data.DataMemLoaded = true;
  Data.LastDataMemPath = "/x/";
  Data.LastDataMemFile = "d.bin";
  Host.FileBox[mtData] = "d.bin";
  Actions->ClearDataMemFileActExecute();
  EXPECT_FALSE(Data.DataMemLoaded);
  EXPECT_EQ(Host.FileBox[mtData], "");
  auto expected = std::vector<uint8_t>(300, 0x12);
  std::fill(expected.begin(), expected.begin() + 128, 0xFF);
  EXPECT_EQ(Host.DataPane.Contents(), expected);
  Actions->LoadDataMemActExecute();
  ASSERT_EQ(Host.OpenQuestions.size(), 1u);
  EXPECT_EQ(Host.OpenQuestions[0].InitialDir, "");
  EXPECT_EQ(Host.OpenQuestions[0].InitialName, "");
}

TEST_F(Files, HexSaveWritesEveryByteOfThePane) {
  // An image read from the device, never loaded from a HEX file.
  auto image = Pattern(12288, 8);
  std::fill(image.begin() + 100, image.begin() + 200, 0xFF);
  std::copy(image.begin(), image.end(), Sim->ProgMem().begin());
  Actions->ReadMemPageActExecute();
  const std::string path = TempFile("device.hex");
  Host.SaveFileNames = {path};
  Actions->SaveProgMemActExecute();
  EXPECT_TRUE(Data.ProgMemLoaded);
  EXPECT_EQ(Data.LastFlashMemFile, "device.hex");
  EXPECT_EQ(Host.FileBox[mtProgram], ShortenPath(path, 50));
  size_t lines = 0;
  EXPECT_EQ(HexBytes(path, 12288, &lines), image);
  EXPECT_EQ(lines, 12288u / 16 + 1);

  // A later save after a smaller HEX load still covers the whole pane.
  const std::string small = TempFile("small.hex");
  WriteHex(small, 0, Pattern(4, 1));
  Host.OpenFileNames = {small};
  Actions->LoadDataMemActExecute();
  Host.SaveFileNames = {TempFile("again.hex")};
  Actions->SaveProgMemActExecute();
  EXPECT_EQ(HexBytes(TempFile("again.hex"), 12288), image);
}

TEST_F(Files, BinarySaveWritesThePaneAsItIs) {
  Host.UserPane.LoadBytes(Pattern(64, 6));
  Host.UserPane.SetReadOnlyView(false);
  Host.UserPane.EditData(3, 0x00);
  ASSERT_TRUE(Host.UserPane.Modified());
  const std::string path = TempFile("SIG.BIN");
  Host.SaveFileNames = {path};
  Actions->SaveUserSigActExecute();
  auto expected = Pattern(64, 6);
  expected[3] = 0x00;
  EXPECT_EQ(ReadFile(path), expected);
  EXPECT_FALSE(Host.UserPane.Modified());
  EXPECT_TRUE(Data.UserSigLoaded);

  // Saved as .txt, the same pane becomes a HEX file.
  Host.SaveFileNames = {TempFile("sig.txt")};
  Actions->SaveUserSigActExecute();
  EXPECT_EQ(ReadFile(TempFile("sig.txt"))[0], ':');
  EXPECT_EQ(HexBytes(TempFile("sig.txt"), 64), expected);
}

TEST_F(Files, SaveThatCannotWriteShowsTheErrorAndKeepsTheFlag) {
  Host.DataPane.LoadBytes(Pattern(2048, 1));
  for (const char* name : {"no/such/dir/d.bin", "no/such/dir/d.hex"}) {
    SCOPED_TRACE(name);
    Host.ClearRecord();
    Data.DataMemLoaded = false;
    Host.SaveFileNames = {TempFile(name)};
    Actions->SaveDataMemActExecute();
    EXPECT_EQ(Host.ErrorBoxes.size(), 1u);
    EXPECT_FALSE(Data.DataMemLoaded);
    EXPECT_FALSE(Actions->Busy());
  }
}

TEST_F(Files, RememberedFilesReloadAtStart) {
  const std::string path = TempFile("prog.bin");
  WriteFile(path, Pattern(500, 3));
  Data.LastFlashMemPath = TempDir.string() + "/";
  Data.LastFlashMemFile = "prog.bin";
  Data.LastDataMemPath = TempDir.string() + "/";
  Data.LastDataMemFile = "";
  Actions->LoadRememberedFile(mtProgram);
  Actions->LoadRememberedFile(mtData);
  EXPECT_TRUE(Data.ProgMemLoaded);
  EXPECT_FALSE(Data.DataMemLoaded);
  EXPECT_EQ(Host.ProgramPane.Contents(), Padded(Pattern(500, 3), 12288));
  EXPECT_EQ(Host.FileBox[mtData], "");
}

TEST_F(Files, LoadAndClearAreRefusedWhileADeviceActionRuns) {
  const std::string path = TempFile("p.bin");
  WriteFile(path, std::vector<uint8_t>(12288, 0x00));
  LoadPane(mtProgram, Pattern(12288, 4));
  Host.OpenFileNames = {path};
  bool tried = false;
  Host.OnProcessMessages = [&] {
    if (!tried && Host.ProgressUpdates.size() == 2) {
      tried = true;
      Actions->LoadProgMemActExecute();
    }
  };
  Actions->WriteMemPageActExecute();
  EXPECT_EQ(Host.CountReports("device busy"), 1);
  EXPECT_EQ(Host.OpenFileNames.size(), 1u);  // no dialog was shown
  EXPECT_EQ(SimProg(), Pattern(12288, 4));
}

}  // namespace
}  // namespace pinwright::testing
