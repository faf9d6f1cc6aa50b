// The real DirectDraw back end on an X server of its own (Xvfb): a frame is
// drawn and presented, and a screenshot of the server's screen must show it,
// scaled to the screen with its aspect kept and black bars beside it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>

#include "ddraw_fixture.h"
#include "host/backend.h"
#include "support/scoped_state.h"
#include "support/temp_dir.h"

extern char** environ;

// The system's message bus library, which SDL's video start opens, keeps a
// block it never frees; it is none of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace {

constexpr int32_t kScreenWidth = 1280;
constexpr int32_t kScreenHeight = 1024;

// Xvfb on the first free display, writing its screen as an XWD file into a
// folder; stopped with the object.
class VirtualScreen {
public:
    explicit VirtualScreen(const std::string& binary) {
        int fds[2];
        if (pipe(fds) != 0) return;
        fcntl(fds[0], F_SETFD, FD_CLOEXEC);
        const std::string fd = std::to_string(fds[1]);
        const std::string size = std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24";
        std::vector<std::string> args{binary, "-displayfd", fd, "-screen", "0", size, "-fbdir", folder_.path(),
                                      "-nolisten", "tcp"};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int spawned = posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (spawned != 0) {
            pid_ = 0;
            close(fds[0]);
            return;
        }
        // The server writes its display number once it accepts clients.
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        while (poll(&p, 1, 20000) > 0) {
            char c;
            if (read(fds[0], &c, 1) != 1 || c == '\n') break;
            number += c;
        }
        close(fds[0]);
        display_ = number.empty() ? "" : ":" + number;
    }
    ~VirtualScreen() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    VirtualScreen(const VirtualScreen&) = delete;
    VirtualScreen& operator=(const VirtualScreen&) = delete;

    const std::string& display() const { return display_; }
    std::string screenFile() const { return folder_.file("Xvfb_screen0"); }

private:
    TempDir folder_;
    pid_t pid_ = 0;
    std::string display_;
};

std::string findInPath(const char* name) {
    const char* path = std::getenv("PATH");
    std::string rest = path != nullptr ? path : "/usr/bin:/bin";
    size_t at = 0;
    while (at <= rest.size()) {
        const size_t colon = std::min(rest.find(':', at), rest.size());
        const std::string candidate = rest.substr(at, colon - at) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        at = colon + 1;
    }
    return "";
}

// The screen as 0x00RRGGBB pixels, read from the server's XWD file.
struct Screenshot {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;
    uint32_t at(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

bool readScreenshot(const std::string& file, Screenshot& out) {
    const std::string bytes = readFile(file);
    if (bytes.size() < 100) return false;
    auto word = [&](size_t index, bool big) {
        uint32_t v = 0;
        for (int b = 0; b < 4; ++b) {
            const auto byte = static_cast<uint8_t>(bytes[index * 4 + b]);
            v = big ? v << 8 | byte : v | uint32_t{byte} << (8 * b);
        }
        return v;
    };
    bool big = true;
    if (word(0, true) > bytes.size()) big = false;  // written in the machine's order
    const uint32_t headerSize = word(0, big);
    const uint32_t width = word(4, big), height = word(5, big);
    const uint32_t byteOrder = word(7, big), bitsPerPixel = word(11, big), bytesPerLine = word(12, big);
    const uint32_t colours = word(19, big);
    const size_t start = size_t{headerSize} + size_t{colours} * 12;
    if (bitsPerPixel != 32 || start + size_t{bytesPerLine} * height > bytes.size()) return false;
    out.width = static_cast<int32_t>(width);
    out.height = static_cast<int32_t>(height);
    out.pixels.resize(size_t{width} * height);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const size_t p = start + size_t{y} * bytesPerLine + size_t{x} * 4;
            uint32_t v = 0;
            for (int b = 0; b < 4; ++b) {
                const auto byte = static_cast<uint8_t>(bytes[p + b]);
                v = byteOrder != 0 ? v << 8 | byte : v | uint32_t{byte} << (8 * b);
            }
            out.pixels[size_t{y} * width + x] = v & 0x00FFFFFF;
        }
    }
    return true;
}

// The colour of a block of 8 by 8 frame pixels.
uint32_t blockColour(int32_t bx, int32_t by) {
    return static_cast<uint32_t>((bx * 37) & 0xFF) << 16 | static_cast<uint32_t>((by * 53) & 0xFF) << 8 |
           static_cast<uint32_t>(((bx + by) * 29 + 64) & 0xFF);
}

// A presented pixel as 0x00RRGGBB, channels of fewer bits put at the top.
uint32_t presentedRgb(const host::FrontBuffer& front, int32_t x, int32_t y) {
    uint32_t p = 0;
    const size_t at = static_cast<size_t>(y) * front.pitch + static_cast<size_t>(x) * front.bytesPerPixel;
    std::memcpy(&p, front.pixels.data() + at, static_cast<size_t>(front.bytesPerPixel));
    if (front.bytesPerPixel == 4) return p & 0x00FFFFFF;
    return ((p >> 11) & 0x1F) << 19 | ((p >> 5) & 0x3F) << 10 | (p & 0x1F) << 3;
}

bool near(uint32_t a, uint32_t b, uint32_t tolerance) {
    for (int shift : {0, 8, 16}) {
        const int32_t d = static_cast<int32_t>((a >> shift) & 0xFF) - static_cast<int32_t>((b >> shift) & 0xFF);
        if (static_cast<uint32_t>(std::abs(d)) > tolerance) return false;
    }
    return true;
}

// One virtual screen serves every case of the process (the suite repeated
// too): the window system's connection, once made, stays for the process,
// so a second server would find it talking to the first after that had
// gone. The screen ends with the process.
class DDrawScreen : public DDrawTest, public testing::WithParamInterface<uint32_t> {
protected:
    static void SetUpTestSuite() {
        const std::string binary = findInPath("Xvfb");
        if (binary.empty()) return;
        if (screen_ == nullptr) screen_ = std::make_unique<VirtualScreen>(binary);
        if (screen_->display().empty()) return;
        display_.emplace("DISPLAY", screen_->display());
        videoDriver_.emplace("SDL_VIDEODRIVER", "x11");
    }
    static void TearDownTestSuite() {
        videoDriver_.reset();
        display_.reset();
    }
    void SetUp() override {
        if (screen_ == nullptr) GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_FALSE(screen_->display().empty()) << "Xvfb did not start";
        real_.emplace(host::Backend::real);
        started_ = true;
        DDrawTest::SetUp();
    }
    void TearDown() override {
        if (!started_) return;
        DDrawTest::TearDown();
        real_.reset();
    }
    static inline std::unique_ptr<VirtualScreen> screen_;
    static inline std::optional<EnvOverride> display_;
    static inline std::optional<EnvOverride> videoDriver_;
    std::optional<BackendOverride> real_;
    bool started_ = false;
};

TEST_P(DDrawScreen, TheScreenShowsThePresentedFrameScaledWithItsAspectKept) {
    const uint32_t bits = GetParam();
    host::showWindow(MainWindow);
    startWith(640, 480, bits);
    drawFrame([bits](int32_t x, int32_t y) {
        const uint32_t c = blockColour(x / 8, y / 8);
        if (bits == 32) return c;
        return ((c >> 19) & 0x1F) << 11 | ((c >> 10) & 0x3F) << 5 | ((c >> 3) & 0x1F);
    });
    const host::FrontBuffer* presented = nullptr;
    host::FrontBuffer front;
    Screenshot shot;
    // 1280 by 1024 holds the 640 by 480 frame at twice its size, 960 rows
    // high, with 32 black rows above and below.
    constexpr int32_t kTop = 32;
    const uint32_t tolerance = bits == 32 ? 0 : 7;
    auto shows = [&] {
        if (!readScreenshot(screen_->screenFile(), shot) || shot.width != kScreenWidth) return false;
        for (int32_t by = 0; by < 60; ++by) {
            for (int32_t bx = 0; bx < 80; ++bx) {
                const uint32_t want = presentedRgb(*presented, bx * 8 + 4, by * 8 + 4);
                if (!near(shot.at(bx * 16 + 8, kTop + by * 16 + 8), want, tolerance)) return false;
            }
        }
        for (int32_t x = 0; x < kScreenWidth; x += 37) {
            if (shot.at(x, 5) != 0 || shot.at(x, kScreenHeight - 5) != 0) return false;
        }
        return true;
    };
    bool shown = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!shown && std::chrono::steady_clock::now() < deadline) {
        host::Message m;
        while (host::peekMessage(m, 0)) {
        }
        displayServices.dispPresent(&ScreenSurface);
        front = host::ddrawFrontBuffer();
        presented = &front;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        shown = shows();
    }
    ASSERT_TRUE(shown) << "the screenshot never showed the presented frame";
    EXPECT_EQ(presentedRgb(front, 4, 4), presentedRgb(front, 0, 0));  // blocks are whole
}

INSTANTIATE_TEST_SUITE_P(Depths, DDrawScreen, testing::Values(32u, 16u),
                         [](const testing::TestParamInfo<uint32_t>& depth) {
                             return std::to_string(depth.param) + "Bit";
                         });

}  // namespace
