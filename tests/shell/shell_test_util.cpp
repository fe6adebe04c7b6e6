// The front programs' test harness.
#include "shell_test_util.h"
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include "fixtures/test_dirs.h"
#include "drivers/proglib.h"
#include "platform/fetest.h"
#include "platform/host.h"
#include "platform/kbd.h"
#include "platform/mem.h"
#include "platform/prog.h"
#include "platform/vga.h"

// Sets up an in-process machine around each test and can also run the game program as a separate
// process. SetUp makes the game folder and starts the host on it before memory, video and
// platform; TearDown shuts the host down before deleting that folder. The small helpers act on the
// in-process machine, while run_vivid hands back only an exit code and captured output.
FxGameFolderOptions FrontRun::folder_options() { return FxGameFolderOptions(); }

void FrontRun::SetUp() {
  dir = fx_game_folder(folder_options());
  ASSERT_FALSE(dir.empty());
  setenv("K390_VCLOCK", "1", 1);
  HostOptions o;
  host_options_default(&o);
  o.game_dir = dir.c_str();
  o.headless = headless() ? 1 : 0;
  ASSERT_TRUE(host_init(&o));
  mem_init_machine();
  vga_init();
  platform_init();
  prog_comm_init();
  // These globals outlive a test, so each one starts from the same values.
  plat_image_optional = false;
  prog_abort = false;
  prog_use_stubs = false;
  fe_test = FeTest{};
}

void FrontRun::TearDown() {
  fe_test = FeTest{};
  host_shutdown();
  unsetenv("K390_VCLOCK");
  fx_remove_tree(dir);
}

bool screen_is_off() {
  // Port 3C4h selects the register that 3C5h then reads; the index stays at 1 afterwards.
  vga_out(0x3C4, 1);
  return (vga_in(0x3C5) & 0x20) != 0;
}

std::vector<uint8_t> dac_bytes() {
  std::vector<uint8_t> d(768);
  dac_get(0, 256, d.data());
  return d;
}

void press_key(uint8_t scan) {
  kbd_host_byte(scan);
  // The release code is the press code with bit 7 set: 1Ch, then 9Ch.
  kbd_host_byte(uint8_t(scan | 0x80));
}

static std::string slurp(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  // A file that cannot be opened gives an empty string.
  s << f.rdbuf();
  return s.str();
}

VividRun run_vivid(const std::string &cwd, const std::vector<std::string> &args,
                   const std::vector<std::pair<std::string, std::string>> &env) {
  const std::string tmp = fx_temp_dir("vividrun");
  const std::string out = tmp + "/out.txt", err = tmp + "/err.txt";
  std::vector<char *> argv;
  argv.push_back(const_cast<char *>(K390_VIVID_BIN));
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  VividRun r;
  pid_t pid = fork();
  if (pid == 0) {
    int fo = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int fe = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // _exit keeps the forked copy from running the test process's exit handlers or flushing its
    // buffers.
    if (fo < 0 || fe < 0 || chdir(cwd.c_str()) != 0) _exit(126);
    dup2(fo, 1);
    dup2(fe, 2);
    for (const char *name : {"K390_VIV_ARGS", "K390_CLASSIC", "K390_TRACE", "K390_KEYS", "K390_WINDOW"}) unsetenv(name);
    setenv("SDL_VIDEO_DRIVER", "dummy", 1);
    setenv("SDL_AUDIO_DRIVER", "dummy", 1);
    setenv("K390_VCLOCK", "1", 1);
    // Applied last, so a caller's K390_TRACE survives the clearing above.
    for (const auto &[name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    execv(K390_VIVID_BIN, argv.data());
    _exit(127);
  }
  int status = 0;
  // Death by signal 11 gives 139; a failed fork or wait leaves -1.
  if (pid > 0 && waitpid(pid, &status, 0) == pid)
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = slurp(out);
  r.err = slurp(err);
  fx_remove_tree(tmp);
  return r;
}
