// lfpack reads only the files it listed and writes only files it has just created. A payload file
// swapped between the listing and its reading (for a link, a FIFO, a directory, another file) is refused
// with a message naming it, and what a link leads to is never read; an input named on the command line
// that is a link or a FIFO is refused before anything is read, without waiting for a writer. Output goes
// to a temporary file created exclusively beside it: a name taken by a link or a FIFO is left alone and
// another one used; the file is private until complete, then gets the mode of a plainly created file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/lfpack_run.h"
#include "tools/files/files.h"
#include "tools/package_writer/encode_entries.h"
#include "tools/package_writer/package_writer.h"

namespace {

namespace fs = std::filesystem;
using lfrun::Lfpack;
using lfrun::ScratchDir;

// Makes a FIFO at `path`. Should a reader (wrongly) open it and wait for a writer, a thread opens it for
// writing and closes it again, so such a reader sees an empty file instead of waiting for ever.
class Fifo {
 public:
  explicit Fifo(const std::string& path) {
    EXPECT_EQ(mkfifo(path.c_str(), 0666), 0);
    releaser_ = std::thread([this, path] {
      while (!stop_) {
        const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) {
          close(fd);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
  }
  ~Fifo() {
    stop_ = true;
    releaser_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread releaser_;
};

// Keeps the file at `path` under another name (so that its inode is not given to a new file) and frees
// the name.
void MoveAside(const std::string& path) { fs::rename(path, path + ".old"); }

// Writes `content` over the file at `path` in place (the same inode), once the clock that stamps
// change times has moved past the file's change time, so that only that time can tell.
void RewriteInPlace(const std::string& path, const std::string& content) {
  struct stat listed {};
  ASSERT_EQ(stat(path.c_str(), &listed), 0);
  const std::string probe = path + ".clock";
  for (int i = 0; i < 1000; ++i) {
    struct stat now {};
    std::ofstream(probe).put('x');
    ASSERT_EQ(stat(probe.c_str(), &now), 0);
    if (now.st_ctim.tv_sec != listed.st_ctim.tv_sec || now.st_ctim.tv_nsec != listed.st_ctim.tv_nsec) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  fs::remove(probe);
  const int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
  close(fd);
  struct stat after {};
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  ASSERT_EQ(after.st_ino, listed.st_ino);
  ASSERT_EQ(after.st_size, listed.st_size);
}

TEST(LfpackInputs, PayloadFileSwappedAfterTheListingIsRefused) {
  struct Case {
    const char* what;
    // Puts something else in place of the listed file (`fifo` gets one when it is a FIFO).
    std::function<void(ScratchDir&, const std::string&, std::unique_ptr<Fifo>&)> swap;
    const char* want;  // the error's beginning
  };
  const std::string secret(6000, 'S');  // as long as the listed file, so its size says nothing
  const Case cases[] = {
      {"a link to a file of the same size",
       [](ScratchDir& d, const std::string& p, std::unique_ptr<Fifo>&) {
         MoveAside(p);
         fs::create_symlink(d / "secret.txt", p);
       },
       "cannot open data/b.bin: it is a link"},
      {"a link to a directory",
       [](ScratchDir& d, const std::string& p, std::unique_ptr<Fifo>&) {
         MoveAside(p);
         fs::create_directory_symlink(d.Path(), p);
       },
       "cannot open data/b.bin: it is a link"},
      {"a FIFO",
       [](ScratchDir&, const std::string& p, std::unique_ptr<Fifo>& fifo) {
         MoveAside(p);
         fifo = std::make_unique<Fifo>(p);
       },
       "cannot open data/b.bin: not a regular file"},
      {"a directory",
       [](ScratchDir&, const std::string& p, std::unique_ptr<Fifo>&) {
         MoveAside(p);
         fs::create_directory(p);
       },
       "cannot open data/b.bin: it is a directory"},
      {"another file of the same size",
       [&secret](ScratchDir& d, const std::string& p, std::unique_ptr<Fifo>&) {
         MoveAside(p);
         d.Write("payload/data/b.bin", secret);
       },
       "file changed while being packed: data/b.bin (another file is in its place)"},
      {"nothing", [](ScratchDir&, const std::string& p, std::unique_ptr<Fifo>&) { MoveAside(p); },
       "cannot open data/b.bin: "},
      // The same inode with other bytes of the same size, as when a file system gives a freed inode to
      // the next new file.
      {"the same inode rewritten, a later modification time",
       [&secret](ScratchDir&, const std::string& p, std::unique_ptr<Fifo>&) {
         const fs::file_time_type listed = fs::last_write_time(p);
         RewriteInPlace(p, secret);
         fs::last_write_time(p, listed + std::chrono::seconds(10));
       },
       "file changed while being packed: data/b.bin (written to or replaced since it was listed)"},
      {"the same inode rewritten, its modification time put back",
       [&secret](ScratchDir&, const std::string& p, std::unique_ptr<Fifo>&) {
         const fs::file_time_type listed = fs::last_write_time(p);
         RewriteInPlace(p, secret);
         fs::last_write_time(p, listed);
       },
       "file changed while being packed: data/b.bin (written to or replaced since it was listed)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    dir.Write("secret.txt", secret);
    dir.Write("payload/a.txt", std::string(3000, 'a'));
    dir.Write("payload/data/b.bin", std::string(6000, 'b'));
    std::vector<lfpack::EntrySource> entries;
    std::string error;
    ASSERT_TRUE(lfpack::ListDirectory(dir.Path() / "payload", fs::path(), entries, error)) << error;
    ASSERT_EQ(entries.size(), 2u);
    std::unique_ptr<Fifo> fifo;
    c.swap(dir, dir / "payload/data/b.bin", fifo);
    std::string packed;
    const lfpack::ByteSink sink = [&packed](const uint8_t* p, size_t n) {
      packed.append(reinterpret_cast<const char*>(p), n);
      return true;
    };
    lfpack::PackOptions options;
    options.preset = 0;
    EXPECT_FALSE(lfpack::EncodeEntries(entries, options, sink, error));
    EXPECT_EQ(error.rfind(c.want, 0), 0u) << error;
    EXPECT_EQ(lfrun::ReadText(dir / "secret.txt"), secret);
  }
}

TEST(LfpackInputs, PackageToListThatIsALinkOrAFifoIsRefusedUnread) {
  ScratchDir dir;
  dir.Write("payload/setupui.exe", "MZ");
  ASSERT_EQ(Lfpack({"create", dir / "p.lfpk", dir / "payload"}).code, 0);
  fs::create_symlink(dir / "p.lfpk", dir / "link.lfpk");
  Fifo fifo(dir / "fifo.lfpk");
  struct Case {
    const char* name;
    const char* want;
  };
  for (const Case& c : {Case{"link.lfpk", "it is a link"}, Case{"fifo.lfpk", "not a regular file"}}) {
    SCOPED_TRACE(c.name);
    const lfrun::Result r = Lfpack({"list", dir / c.name});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "lfpack: cannot read " + (dir / c.name) + ": " + c.want + "\n");
  }
  EXPECT_EQ(Lfpack({"list", dir / "p.lfpk"}).code, 0);
}

// The first temporary name of `out` in this process.
std::string FirstTempName(const std::string& out) {
  const fs::path path(out);
  return (path.parent_path() / ("." + path.filename().string() + ".lfpack-" + std::to_string(getpid()) + ".tmp"))
      .string();
}

TEST(LfpackInputs, TemporaryNameTakenByALinkOrAFifoIsLeftAloneAndAnotherUsed) {
  ScratchDir dir;
  dir.Write("victim.txt", "private");
  fs::permissions(dir / "victim.txt", fs::perms::owner_read | fs::perms::owner_write);
  dir.Write("payload/setupui.exe", "MZ");
  const std::string linked = dir / "linked.lfpk";
  fs::create_symlink(dir / "victim.txt", FirstTempName(linked));
  // A link that leads nowhere: following it would create its target.
  const std::string dangling = dir / "dangling.lfpk";
  fs::create_symlink(dir / "created-through-a-link", FirstTempName(dangling));
  const std::string fifoOut = dir / "fifo.lfpk";
  Fifo fifo(FirstTempName(fifoOut));
  for (const std::string& out : {linked, dangling, fifoOut}) {
    SCOPED_TRACE(out);
    std::string error;
    EXPECT_TRUE(lfpack::WriteOutputFile(out, {'o', 'k'}, error)) << error;
    EXPECT_EQ(lfrun::ReadText(out), "ok");
    EXPECT_TRUE(fs::exists(fs::symlink_status(FirstTempName(out)))) << "a name lfpack did not create was removed";
    const lfrun::Result r = Lfpack({"create", out, dir / "payload"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(fs::exists(fs::symlink_status(FirstTempName(out))));
  }
  EXPECT_EQ(lfrun::ReadText(dir / "victim.txt"), "private");
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "created-through-a-link")));
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(FirstTempName(fifoOut))));
  // Nothing else is left: the outputs, the planted names, the victim and the payload.
  EXPECT_EQ(dir.Names().size(), 8u);
}

TEST(LfpackInputs, OutputIsPrivateUntilCompleteThenHasTheModeOfAPlainFile) {
  ScratchDir dir;
  for (const mode_t mask : {mode_t{022}, mode_t{027}, mode_t{077}, mode_t{002}}) {
    SCOPED_TRACE(mask);
    const mode_t previous = umask(mask);
    const std::string out = dir / ("out-" + std::to_string(mask));
    std::string error;
    lfpack::TempOutput temp;
    ASSERT_TRUE(temp.Create(out, error)) << error;
    struct stat st {};
    ASSERT_EQ(stat(temp.TempPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u & ~mask);
    ASSERT_TRUE(temp.Write(reinterpret_cast<const uint8_t*>("x"), 1));
    ASSERT_TRUE(temp.Commit(error)) << error;
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask);
    ASSERT_TRUE(lfpack::WriteOutputFile(out + "-whole", {'y'}, error)) << error;
    ASSERT_EQ(stat((out + "-whole").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask);
    umask(previous);
  }
}

}  // namespace
