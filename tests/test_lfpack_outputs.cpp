// What lfpack may replace at its output's name, and what it refuses before any work. An output is either
// absent or a regular file: a link (also one leading to a regular file), a folder, a FIFO, a device or a
// socket there is refused with one line naming it, exit 1, and left exactly as it was, by `create` and
// `setup` alike. `create` refuses an output inside the folder it packs and one that is a hard link of a
// file it would pack. The folder is proven writable before packing: the temporary file comes first, and
// its name fits the file system's limit whatever the output's own name. A write that fails gives the
// system's reason. As the superuser, leftovers of ended runs that another user owns stay.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/lfpack_run.h"
#include "tests/small_executable.h"

namespace {

namespace fs = std::filesystem;
using lfrun::Lfpack;
using lfrun::ScratchDir;

// A hand-made stub with STAGE, and a payload with its setup UI.
void WriteInputs(const ScratchDir& dir) {
  const smallexe::Bytes stub = smallexe::MakeImage(smallexe::SmallTable());
  dir.Write("stub.exe", std::string(stub.begin(), stub.end()));
  dir.Write("payload/setupui.exe", "MZ setup ui");
  dir.Write("payload/notes.txt", "the author's notes");
}

std::vector<std::string> CreateArgs(const ScratchDir& dir, const std::string& out) {
  return {"create", out, dir / "payload"};
}

std::vector<std::string> SetupArgs(const ScratchDir& dir, const std::string& out) {
  return {"setup", out, "--stub", dir / "stub.exe", "--from", dir / "payload"};
}

// The kind and, for a link, the target of what `path` names itself, and the content of a regular file.
std::string Describe(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) {
    return "missing";
  }
  std::string kind =
      std::to_string(st.st_mode & S_IFMT) + " " + std::to_string(st.st_ino) + " " + std::to_string(st.st_rdev);
  if (S_ISLNK(st.st_mode)) {
    kind += " -> " + fs::read_symlink(path).string();
  } else if (S_ISREG(st.st_mode)) {
    kind += " " + lfrun::ReadText(path);
  }
  return kind;
}

// A socket bound at `path`, as a program that serves there leaves it.
void MakeSocket(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof(address.sun_path));
  std::memcpy(address.sun_path, path.c_str(), path.size());
  ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
  close(fd);
}

struct OutputCase {
  const char* what;
  std::function<std::string(const ScratchDir&)> make;  // makes the thing and gives the output path
  const char* text;
};

TEST(LfpackOutputs, OutputThatIsNoRegularFileIsRefusedAndLeftAsItWas) {
  const OutputCase cases[] = {
      {"FIFO",
       [](const ScratchDir& d) {
         EXPECT_EQ(mkfifo((d / "out").c_str(), 0600), 0);
         return d / "out";
       },
       "is not a regular file"},
      {"character device",
       [](const ScratchDir& d) {
         // The tests run as root, as release jobs in containers do.
         EXPECT_EQ(mknod((d / "out").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0) << std::strerror(errno);
         return d / "out";
       },
       "is not a regular file"},
      {"socket",
       [](const ScratchDir& d) {
         MakeSocket(d / "out");
         return d / "out";
       },
       "is not a regular file"},
      {"link to a regular file",
       [](const ScratchDir& d) {
         d.Write("victim.txt", "kept");
         fs::create_symlink(d / "victim.txt", d / "out");
         return d / "out";
       },
       "is a link"},
      {"link that leads nowhere",
       [](const ScratchDir& d) {
         fs::create_symlink(d / "nowhere", d / "out");
         return d / "out";
       },
       "is a link"},
      {"folder",
       [](const ScratchDir& d) {
         fs::create_directory(d / "out");
         return d / "out";
       },
       "is a directory"},
  };
  using Args = std::vector<std::string> (*)(const ScratchDir&, const std::string&);
  for (const auto& [command, args] : {std::pair<const char*, Args>{"create", CreateArgs}, {"setup", SetupArgs}}) {
    for (const OutputCase& c : cases) {
      SCOPED_TRACE(std::string(command) + ": " + c.what);
      ScratchDir dir;
      WriteInputs(dir);
      const std::string out = c.make(dir);
      const std::string before = Describe(out);
      const std::vector<std::string> namesBefore = dir.Names();
      const lfrun::Result r = Lfpack(args(dir, out));
      EXPECT_EQ(r.code, 1) << r.err;
      EXPECT_NE(r.err.find(out), std::string::npos) << r.err;
      EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
      EXPECT_EQ(Describe(out), before);
      EXPECT_EQ(dir.Names(), namesBefore) << "a temporary file was left";
      EXPECT_EQ(lfrun::ReadText(dir / "payload/notes.txt"), "the author's notes");
    }
  }
}

TEST(LfpackOutputs, CreateRefusesAnOutputThatIsOneOfTheFilesItPacks) {
  const OutputCase cases[] = {
      {"a file inside the folder", [](const ScratchDir& d) { return d / "payload/notes.txt"; },
       "lies inside the directory"},
      {"a new name inside the folder", [](const ScratchDir& d) { return d / "payload/sub/../out.lfpk"; },
       "lies inside the directory"},
      {"a hard link of a payload file elsewhere",
       [](const ScratchDir& d) {
         fs::create_hard_link(d / "payload/notes.txt", d / "hard.lfpk");
         return d / "hard.lfpk";
       },
       "is the same file as the input \"notes.txt\""},
  };
  for (const OutputCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    WriteInputs(dir);
    fs::create_directory(dir / "payload/sub");
    const std::string out = c.make(dir);
    const lfrun::Result r = Lfpack(CreateArgs(dir, out));
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
    EXPECT_EQ(lfrun::ReadText(dir / "payload/notes.txt"), "the author's notes");
    EXPECT_FALSE(fs::exists(dir / "payload/out.lfpk"));
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir.Path())) {
      EXPECT_EQ(e.path().filename().string().find(".lfpack-"), std::string::npos) << e.path();
    }
  }
}

TEST(LfpackOutputs, OutputFolderThatCannotBeWrittenIsFoundBeforeTheWork) {
  // The payloads here would be refused by their listing: the output's folder is judged first.
  ScratchDir dir;
  WriteInputs(dir);
  fs::create_symlink(dir / "payload/notes.txt", dir / "payload/link");
  dir.Write("file", "a file where a folder is wanted");
  for (const std::string& out : {dir / "missing/out", dir / "file/out"}) {
    SCOPED_TRACE(out);
    for (const std::vector<std::string>& args : {CreateArgs(dir, out), SetupArgs(dir, out)}) {
      const lfrun::Result r = Lfpack(args);
      EXPECT_EQ(r.code, 1) << r.err;
      EXPECT_NE(r.err.find("cannot create a temporary file beside " + out), std::string::npos) << r.err;
    }
  }
}

TEST(LfpackOutputs, OutputWithTheLongestNameTheFileSystemTakes) {
  ScratchDir dir;
  WriteInputs(dir);
  for (const size_t length : {200u, 237u, 238u, 250u, 255u}) {
    SCOPED_TRACE(length);
    const std::string name(length, 'n');
    for (const std::vector<std::string>& args : {CreateArgs(dir, dir / name), SetupArgs(dir, dir / name)}) {
      const lfrun::Result r = Lfpack(args);
      EXPECT_EQ(r.code, 0) << r.err;
      EXPECT_TRUE(fs::is_regular_file(dir / name));
      fs::remove(dir / name);
    }
  }
  for (const fs::directory_entry& e : fs::directory_iterator(dir.Path())) {
    EXPECT_EQ(e.path().filename().string().find(".lfpack-"), std::string::npos) << e.path();
  }
}

// The output's write fails: the file size limit is lower than the package (the same path a full disk
// takes, without mounting one). The reason is the system's, and nothing is left.
TEST(LfpackOutputs, FailedWriteGivesTheSystemsReason) {
  ScratchDir dir;
  WriteInputs(dir);
  std::string big;
  for (uint32_t i = 0; big.size() < (1u << 20); ++i) {
    big += std::to_string(i * 2654435761u);
  }
  dir.Write("payload/big.bin", big);
  const std::string out = dir / "out.lfpk";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{64 * 1024, 64 * 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
    const lfrun::Result r = Lfpack(CreateArgs(dir, out));
    const bool expected = r.code == 1 && r.err.find("cannot write " + out + ": File too large") != std::string::npos;
    if (!expected) {
      std::fprintf(stderr, "%d %s", r.code, r.err.c_str());
    }
    _exit(expected ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"payload", "stub.exe"}));
}

// Run as the superuser in a shared folder, the sweep of ended runs' temporary files leaves those that
// another user owns: only the name says they are lfpack's.
TEST(LfpackOutputs, LeftoversOfAnotherUserStay) {
  ASSERT_EQ(geteuid(), 0u) << "the tests run as root";
  ScratchDir dir;
  WriteInputs(dir);
  // A process id that is not running: a child that has ended and been reaped.
  const pid_t gone = fork();
  if (gone == 0) {
    _exit(0);
  }
  ASSERT_GT(gone, 0);
  waitpid(gone, nullptr, 0);
  const std::string pid = std::to_string(gone);
  const std::string others = dir / (".out.lfpack.lfpack-" + pid + ".tmp");
  const std::string own = dir / (".out.lfpack.lfpack-" + pid + "-7.tmp");
  dir.Write(fs::path(others).filename().string(), "another user's");
  dir.Write(fs::path(own).filename().string(), "an ended run's");
  ASSERT_EQ(chown(others.c_str(), 65534, 65534), 0);
  const lfrun::Result r = Lfpack(CreateArgs(dir, dir / "out.lfpack"));
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(fs::exists(others));
  EXPECT_FALSE(fs::exists(own));
}

}  // namespace
