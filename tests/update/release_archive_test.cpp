// The archive that tools/release/pack makes from the built program, unpacked
// by the self-update's own untar: the layout a release must have.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/version.hpp"
#include "testkit/testkit.hpp"
#include "update/untar.hpp"

namespace lanto::update {
namespace {

TEST(ReleaseArchive, PackedProgramUnpacksAsLantoLantoAndRuns) {
  testkit::TempDir tmp;
  std::string archive = tmp.file("lanto-linux-amd64.tar.gz");
  auto packed = testkit::run_process(
      {std::string(LANTO_SOURCE_DIR) + "/tools/release/pack", LANTO_BIN_PATH, archive});
  ASSERT_EQ(packed.status, 0) << packed.err;

  ASSERT_TRUE(untar(archive, tmp.file("out")));
  std::string exe = tmp.file("out/lanto/lanto");
  struct stat st {};
  ASSERT_EQ(::stat(exe.c_str(), &st), 0) << "lanto/lanto is in the archive";
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0755u);

  // Stripped, and still the program of this build.
  auto file = testkit::run_process({"/usr/bin/file", "-b", exe});
  EXPECT_NE(file.out.find("stripped"), std::string::npos) << file.out;
  EXPECT_EQ(file.out.find("not stripped"), std::string::npos) << file.out;
  auto version = testkit::run_process({exe, "version"});
  EXPECT_EQ(version.status, 0) << version.err;
  EXPECT_EQ(version.out, std::string("lanto ") + kVersion + "\n");
}

}  // namespace
}  // namespace lanto::update
