// Names Windows does not take as files are refused with what is wrong with them, by the
// reading and the writing side alike, before the system answers with something misleading.
#include <gtest/gtest.h>

#include <string>

#include "platform/store/FileNames.h"
#include "platform/store/FileWriter.h"

namespace pinwright {
namespace {

TEST(WindowsFileNames, DeviceNamesAndForbiddenCharactersAreNamedAsSuch) {
  struct Case {
    const char* Name;
    const char* Problem;  // a part of the text; "" when the name is fine
  };
  const Case cases[] = {
      {"firmware.hex", ""},
      {"C:\\Users\\me\\firmware.hex", ""},
      {"c:/work/out.bin", ""},
      {"\\\\?\\C:\\long\\name.hex", ""},
      {"\\\\server\\share\\file.hex", ""},
      {"console.hex", ""},   // only the whole stem names a device
      {"COM10.bin", ""},     // COM1 to COM9 only
      {"sub\\NULL.hex", ""},
      {"CON", "keeps CON for a device"},
      {"nul", "keeps nul for a device"},
      {"NUL.txt", "keeps NUL.txt for a device"},
      {"C:\\temp\\aux.hex", "keeps aux.hex for a device"},
      {"out/COM1", "keeps COM1 for a device"},
      {"lpt9.bin", "keeps lpt9.bin for a device"},
      {"PRN .hex", "for a device"},
      {"bad<name>.bin", "allows none of"},
      {"what?.hex", "allows none of"},
      {"a|b.hex", "allows none of"},
      {"C:\\dir\\x:y.hex", "allows none of"},
      {"tab\there.hex", "allows none of"},
  };
  for (const Case& c : cases) {
    const std::string problem = FileNameProblem(c.Name);
    if (*c.Problem == '\0') {
      EXPECT_EQ(problem, "") << c.Name;
    } else {
      EXPECT_NE(problem.find(c.Problem), std::string::npos) << c.Name << ": " << problem;
    }
  }
}

TEST(WindowsFileNames, ReadingAndWritingSayWhatIsWrongWithTheName) {
  for (const char* name : {"CON", "NUL", "bad<name>.bin"}) {
    const std::string problem = FileNameProblem(name);
    ASSERT_FALSE(problem.empty()) << name;
    EXPECT_EQ(InputFileProblem(name), problem);
    EXPECT_EQ(WriteWholeFile(name, "data"), problem);
  }
}

}  // namespace
}  // namespace pinwright
