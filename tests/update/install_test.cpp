#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <mutex>

#include "base/files.hpp"
#include "base/log.hpp"
#include "release_kit.hpp"
#include "testkit/testkit.hpp"
#include "update/install.hpp"
#include "update/replace.hpp"
#include "update/untar.hpp"

namespace lanto::update {
namespace {

using kit::Entry;
using Type = kit::Entry::Type;

constexpr const char* kArchivePath = "/downloads/v0.3.0/lanto-linux-amd64.tar.gz";
const std::string kOld = "#!/bin/sh\necho old lanto\n";
const std::string kNew = "#!/bin/sh\necho new lanto\n";

std::vector<Entry> release(std::vector<Entry> extra = {}) {
  std::vector<Entry> e = {{"lanto/", Type::dir, "", 0755},
                          {"lanto/lanto", Type::file, kNew, 0755},
                          {"lanto/README", Type::file, "lanto 0.3.0\n", 0644}};
  e.insert(e.end(), extra.begin(), extra.end());
  return e;
}

std::vector<std::string> leftovers(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& f : std::filesystem::directory_iterator(dir)) {
    if (f.path().filename().string().starts_with(".lanto-update-")) out.push_back(f.path());
  }
  return out;
}

// An installed program in a folder of its own, and a site to update it from.
class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(files::write(dir_.file("lanto"), kOld, 0755)); }

  Outcome install_from(std::map<std::string, kit::Answer> answers,
                       std::vector<double>* progress = nullptr) {
    kit::Site site(std::move(answers));
    Progress p;
    if (progress) p = [progress](double f) { progress->push_back(f); };
    return install(Context::background(), Site{site.url(), keys_.public_key()}, dir_.path(),
                   "v0.3.0", p);
  }

  // The archive and its signature, as a good site serves them.
  std::map<std::string, kit::Answer> signed_release(const std::string& archive) {
    return {{kArchivePath, {200, archive}},
            {std::string(kArchivePath) + ".sig", {200, keys_.sign(archive)}}};
  }

  void expect_untouched(const std::string& why) {
    EXPECT_EQ(files::read(dir_.file("lanto")).value_or("?"), kOld) << why;
    EXPECT_FALSE(std::filesystem::exists(dir_.file("lanto.old"))) << why;
    EXPECT_TRUE(leftovers(dir_.path()).empty()) << why;
  }

  testkit::TempDir dir_;
  kit::KeyPair keys_;
};

TEST_F(InstallTest, SwapsTheProgramAndKeepsTheOldOne) {
  std::vector<double> progress;
  auto archive = kit::tar_gz(release({{"lanto/big", Type::file, std::string(3 << 20, 'z')}}));
  auto answers = signed_release(archive);
  answers[kArchivePath].announce_extra = 0;
  answers[kArchivePath].pace_bytes = size_t{64} * 1024;  // several blocks of progress
  auto r = install_from(answers, &progress);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(files::read(dir_.file("lanto")).value_or("?"), kNew);
  EXPECT_EQ(files::read(dir_.file("lanto.old")).value_or("?"), kOld);
  struct stat st {};
  ASSERT_EQ(::stat(dir_.file("lanto").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  // Only the program is swapped; the rest of the archive goes with the
  // working folder.
  EXPECT_FALSE(std::filesystem::exists(dir_.file("README")));
  EXPECT_TRUE(leftovers(dir_.path()).empty());
  ASSERT_FALSE(progress.empty());
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_DOUBLE_EQ(progress.back(), 1.0);

  cleanup(dir_.path());
  EXPECT_FALSE(std::filesystem::exists(dir_.file("lanto.old")));
  EXPECT_EQ(files::read(dir_.file("lanto")).value_or("?"), kNew);
}

TEST_F(InstallTest, RefusesWhatItCannotTrustAndLeavesTheProgram) {
  std::string good = kit::tar_gz(release());
  std::string sig_path = std::string(kArchivePath) + ".sig";
  kit::KeyPair stranger;
  auto with = [&](std::vector<Entry> entries) { return signed_release(kit::tar_gz(entries)); };
  struct Case {
    std::string name;
    std::map<std::string, kit::Answer> answers;
    std::string want;  // the error's text contains this
  };
  std::vector<Case> cases = {
      {"cut short",
       {{kArchivePath, {200, good, 4096}}, {sig_path, {200, keys_.sign(good)}}},
       "загрузка прервалась"},
      {"wrong signature",
       {{kArchivePath, {200, good}}, {sig_path, {200, stranger.sign(good)}}},
       "подпись обновления не совпадает"},
      {"missing signature", {{kArchivePath, {200, good}}}, "подпись обновления не найдена"},
      {"malformed signature",
       {{kArchivePath, {200, good}}, {sig_path, {200, "not a signature"}}},
       "подпись обновления повреждена"},
      {"archive 404", {{sig_path, {200, keys_.sign(good)}}}, "загрузка: 404 Not Found"},
      {"html error page",
       {{kArchivePath, {200, "<html>502 Bad Gateway</html>"}}, {sig_path, {200, keys_.sign(good)}}},
       "подпись обновления не совпадает"},
      {"html everywhere",
       {{kArchivePath, {200, "<html>oops</html>"}},
        {sig_path, {200, "<html>oops</html>" + std::string(80, ' ')}}},
       "подпись обновления повреждена"},
      {"signed garbage", signed_release("this is not gzip"), "opening the archive"},
      {"entry ../x", with(release({{"../x", Type::file, "evil"}})), "bad path in archive: ../x"},
      {"entry lanto/../../x", with(release({{"lanto/../../x", Type::file, "evil"}})),
       "bad path in archive: lanto/../../x"},
      {"absolute entry", with(release({{"/tmp/lanto-evil", Type::file, "evil"}})),
       "bad path in archive: /tmp/lanto-evil"},
      {"program as a symbolic link", with({{"lanto/lanto", Type::symlink, "/bin/sh"}}),
       "в архиве обновления нет программы lanto/lanto"},
      {"program as a hard link",
       with({{"lanto/other", Type::file, kNew}, {"lanto/lanto", Type::hardlink, "lanto/other"}}),
       "в архиве обновления нет программы lanto/lanto"},
      {"no program", with({{"lanto/README", Type::file, "hi"}}),
       "в архиве обновления нет программы lanto/lanto"},
      {"program at the top", with({{"lanto", Type::file, kNew, 0755}}),
       "в архиве обновления нет программы lanto/lanto"},
  };
  for (auto& c : cases) {
    auto r = install_from(c.answers);
    ASSERT_FALSE(r) << c.name;
    EXPECT_NE(r.error().text().find(c.want), std::string::npos)
        << c.name << ": " << r.error().text();
    expect_untouched(c.name);
  }
  EXPECT_FALSE(std::filesystem::exists("/tmp/lanto-evil"));
  EXPECT_FALSE(std::filesystem::exists(dir_.file("x")));
}

TEST_F(InstallTest, RefusesAnArchiveLargerThanAnyRelease) {
  // Announced far over the bound: refused on the header, nothing written.
  kit::Answer huge{200, "", kMaxArchiveBytes + 1};
  std::string sig_path = std::string(kArchivePath) + ".sig";
  auto r = install_from({{kArchivePath, huge}, {sig_path, {200, std::string(64, 's')}}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "загрузка: архив больше 512 МиБ");
  expect_untouched("huge");

  // Without an announced length the bound holds as the bytes come.
  testkit::TempDir tmp;
  kit::Site site({{"/a", {200, std::string(size_t{300} * 1024, 'a')}}});
  auto d = download(Context::background(), site.url() + "/a", tmp.file("a"), nullptr,
                    int64_t{200} * 1024);
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().text(), "загрузка: архив больше 0 МиБ");
}

TEST_F(InstallTest, SkipsLinksAndSpecialFilesWithALogLine) {
  std::vector<std::string> lines;
  std::mutex mu;
  log::set_sink([&](log::Level, const std::string& line) {
    std::lock_guard lock(mu);
    lines.push_back(line);
  });
  auto r = install_from(signed_release(kit::tar_gz(release({
      {"lanto/fifo", Type::fifo},
      {"lanto/null", Type::device},
      {"lanto/link", Type::symlink, "/etc/passwd"},
  }))));
  log::set_sink(nullptr);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(files::read(dir_.file("lanto")).value_or("?"), kNew);
  std::string all;
  for (const auto& l : lines) all += l + "\n";
  for (const char* want : {"name=lanto/fifo type=fifo", "name=lanto/null type=\"character device\"",
                           "name=lanto/link type=\"symbolic link\""}) {
    EXPECT_NE(all.find(want), std::string::npos) << want << " in\n" << all;
  }
}

TEST(Untar, StopsATarBomb) {
  std::vector<Entry> many;
  for (int i = 0; i < 40; ++i) many.push_back({"lanto/f" + std::to_string(i), Type::file, "x"});
  std::vector<Entry> large = {{"lanto/a", Type::file, std::string(3000, 'a')},
                              {"lanto/b", Type::file, std::string(3000, 'b')}};
  struct Case {
    const char* name;
    std::vector<Entry> entries;
    std::string want;
  };
  const Case cases[] = {
      {"many files", many, "archive has more than 30 entries"},
      {"too many bytes", large, "archive unpacks to more than 0 MiB"},
  };
  for (const auto& c : cases) {
    testkit::TempDir tmp;
    ASSERT_TRUE(files::write(tmp.file("a.tar.gz"), kit::tar_gz(c.entries)));
    auto r = untar(tmp.file("a.tar.gz"), tmp.file("out"), UntarLimits{30, 5000});
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().text(), c.want) << c.name;
  }
}

TEST(Inside, KeepsEveryEntryInTheFolder) {
  struct Case {
    const char* name;
    const char* want;  // "" for refused
  };
  const Case cases[] = {
      {"lanto/lanto", "/w/lanto/lanto"},
      {"./lanto//a/./b", "/w/lanto/a/b"},
      {"a/../b", "/w/b"},
      {"../x", ""},
      {"a/../../x", ""},
      {"/etc/passwd", ""},
      {".", ""},
      {"", ""},
      {"a/..", ""},
      {"../w/x", "/w/x"},
  };
  for (const auto& c : cases) {
    auto got = inside("/w", c.name);
    if (*c.want == '\0') {
      ASSERT_FALSE(got) << c.name << " -> " << got.value_or("");
      EXPECT_EQ(got.error().text(), std::string("bad path in archive: ") + c.name);
    } else {
      ASSERT_TRUE(got) << c.name;
      EXPECT_EQ(*got, c.want) << c.name;
    }
  }
}

TEST(WriteFile, NeverFollowsALink) {
  testkit::TempDir tmp;
  ASSERT_TRUE(files::write(tmp.file("target"), "keep"));
  std::filesystem::create_symlink(tmp.file("target"), tmp.file("link"));
  bool done = false;
  auto once = [&done](char* buf, size_t) -> int64_t {
    if (done) return 0;
    done = true;
    buf[0] = 'X';
    return 1;
  };
  EXPECT_FALSE(write_file(tmp.file("link"), once, 0644));
  EXPECT_EQ(files::read(tmp.file("target")).value_or("?"), "keep");
}

TEST(ReplaceFiles, PutsBackWhatWasReplacedWhenALaterNameFails) {
  testkit::TempDir src, dst;
  for (const char* n : {"a", "b"}) {
    ASSERT_TRUE(files::write(src.file(n), std::string("new ") + n));
    ASSERT_TRUE(files::write(dst.file(n), std::string("old ") + n));
  }
  // b's backup name is taken by a folder that cannot be removed or replaced.
  std::filesystem::create_directories(dst.file("b.old/keep"));
  auto r = replace_files(src.path(), dst.path(), {"a", "b"});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text().find("rename"), std::string::npos) << r.error().text();
  EXPECT_EQ(files::read(dst.file("a")).value_or("?"), "old a");
  EXPECT_EQ(files::read(dst.file("b")).value_or("?"), "old b");
  EXPECT_FALSE(std::filesystem::exists(dst.file("a.old")));

  // A name missing from the source is skipped; a new name needs no backup.
  std::filesystem::remove_all(dst.file("b.old"));
  ASSERT_TRUE(files::write(src.file("c"), "new c"));
  ASSERT_TRUE(replace_files(src.path(), dst.path(), {"missing", "c"}));
  EXPECT_EQ(files::read(dst.file("c")).value_or("?"), "new c");
  EXPECT_FALSE(std::filesystem::exists(dst.file("missing")));
}

}  // namespace
}  // namespace lanto::update
