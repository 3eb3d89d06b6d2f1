// frame_watch: starts a program on an Xvfb display and watches the screen from the first moment.
//
//   frame_watch --fb XVFB-SCREEN-FILE --seconds N [--pss-at S1,S2,...] [--verbose] [--dump DIR]
//               -- PROGRAM ARGS...
//
// The screen is Xvfb's frame buffer as mapped by "-fbdir" (an XWD file). Every few milliseconds
// the picture is hashed; each new picture is a frame. At the end (after N seconds) the program and
// everything it started are stopped, and one line is printed:
//
//   drawn_s=<s> white=<yes|no> frames=<n> [pss_kib=<median>]
//
// drawn_s: seconds from the start of the program to the first frame from which the screen stayed
// equal to the final one. white: whether any frame before that had a quarter or more of the
// screen in light pixels (a white or light grey window). pss_kib: the proportional set size of
// the program and all its descendants, summed from /proc/PID/smaps_rollup, median of the samples
// taken at the given seconds.
// --verbose lists every frame on standard error; --dump DIR writes each as DIR/frame-N.ppm. Exits
// with 2 on a usage error, 3 when the screen never showed anything but black.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Screen {
    const unsigned char* base = nullptr;
    size_t map_size = 0;
    size_t pixels_offset = 0;
    uint32_t width = 0, height = 0, bytes_per_line = 0, bits_per_pixel = 0;

    size_t image_size() const { return size_t(bytes_per_line) * height; }
    const unsigned char* pixels() const { return base + pixels_offset; }
};

uint32_t big_endian(const unsigned char* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// The XWD header: 25 big-endian 32-bit fields, then the window name, then the colour map.
bool map_screen(const char* path, Screen& screen) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_size < 100) {
        close(fd);
        return false;
    }
    void* base = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
    close(fd);
    if (base == MAP_FAILED) return false;
    auto* p = static_cast<const unsigned char*>(base);
    uint32_t header_size = big_endian(p);
    screen.width = big_endian(p + 4 * 4);
    screen.height = big_endian(p + 5 * 4);
    screen.bits_per_pixel = big_endian(p + 11 * 4);
    screen.bytes_per_line = big_endian(p + 12 * 4);
    uint32_t colours = big_endian(p + 19 * 4);
    screen.base = p;
    screen.map_size = size_t(st.st_size);
    screen.pixels_offset = size_t(header_size) + size_t(colours) * 12;
    return screen.bits_per_pixel == 32 &&
           screen.pixels_offset + screen.image_size() <= screen.map_size;
}

struct Frame {
    double at_s;
    uint64_t hash;
    bool light;  // a quarter or more of the screen in light pixels
    bool blank;  // all black: nothing shown yet
};

// Classifies one picture: light when a quarter or more of its pixels have every channel at or
// above 0xd8 (GTK's default window ground is #f6f5f4), blank when all are black.
void classify(const Screen& screen, Frame& frame) {
    size_t light = 0, lit = 0;
    for (uint32_t y = 0; y < screen.height; ++y) {
        const unsigned char* row = screen.pixels() + size_t(y) * screen.bytes_per_line;
        for (uint32_t x = 0; x < screen.width; ++x) {
            const unsigned char* px = row + size_t(x) * 4;
            light += (px[0] >= 0xd8 && px[1] >= 0xd8 && px[2] >= 0xd8);
            lit += (px[0] | px[1] | px[2]) != 0;
        }
    }
    size_t total = size_t(screen.width) * screen.height;
    frame.light = light * 4 >= total;
    frame.blank = lit == 0;
}

void dump_frame(const Screen& screen, const std::string& path) {
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return;
    std::fprintf(out, "P6\n%u %u\n255\n", screen.width, screen.height);
    std::vector<unsigned char> row(size_t(screen.width) * 3);
    for (uint32_t y = 0; y < screen.height; ++y) {
        const unsigned char* px = screen.pixels() + size_t(y) * screen.bytes_per_line;
        for (uint32_t x = 0; x < screen.width; ++x) {
            row[x * 3] = px[x * 4 + 2];
            row[x * 3 + 1] = px[x * 4 + 1];
            row[x * 3 + 2] = px[x * 4];
        }
        std::fwrite(row.data(), 1, row.size(), out);
    }
    std::fclose(out);
}

// The process and all its descendants, found through the parent field of /proc/PID/stat.
std::vector<pid_t> process_tree(pid_t root) {
    std::map<pid_t, pid_t> parent_of;
    if (DIR* dir = opendir("/proc")) {
        while (dirent* entry = readdir(dir)) {
            pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
            if (pid <= 0) continue;
            std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
            std::string text((std::istreambuf_iterator<char>(stat)), {});
            size_t close = text.rfind(')');
            if (close == std::string::npos) continue;
            std::istringstream rest(text.substr(close + 2));
            char state;
            pid_t parent = 0;
            rest >> state >> parent;
            parent_of[pid] = parent;
        }
        closedir(dir);
    }
    std::vector<pid_t> tree{root};
    for (size_t i = 0; i < tree.size(); ++i) {
        for (const auto& [pid, parent] : parent_of) {
            if (parent == tree[i]) tree.push_back(pid);
        }
    }
    return tree;
}

long pss_kib_of(pid_t pid) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    while (std::getline(rollup, line)) {
        if (line.rfind("Pss:", 0) == 0) return std::atol(line.c_str() + 4);
    }
    return 0;
}

long tree_pss_kib(pid_t root) {
    long sum = 0;
    for (pid_t pid : process_tree(root)) sum += pss_kib_of(pid);
    return sum;
}

int usage() {
    std::fprintf(
        stderr,
        "usage: frame_watch --fb FILE --seconds N [--pss-at S1,S2,...] [--verbose] [--dump DIR] "
        "-- PROGRAM ARGS...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const char* fb_path = nullptr;
    double seconds = 0;
    std::vector<double> pss_at;
    bool verbose = false;
    std::string dump_dir;
    int i = 1;
    for (; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--") {
            ++i;
            break;
        }
        if (arg == "--verbose") {
            verbose = true;
            continue;
        }
        if (i + 1 >= argc) return usage();
        if (arg == "--fb") {
            fb_path = argv[++i];
        } else if (arg == "--seconds") {
            seconds = std::atof(argv[++i]);
        } else if (arg == "--dump") {
            dump_dir = argv[++i];
        } else if (arg == "--pss-at") {
            std::istringstream list(argv[++i]);
            std::string item;
            while (std::getline(list, item, ',')) pss_at.push_back(std::atof(item.c_str()));
        } else {
            return usage();
        }
    }
    if (!fb_path || seconds <= 0 || i >= argc) return usage();

    Screen screen;
    if (!map_screen(fb_path, screen)) {
        std::fprintf(stderr, "frame_watch: %s is not a 32-bit Xvfb screen\n", fb_path);
        return 2;
    }

    auto started = Clock::now();
    pid_t child = fork();
    if (child == 0) {
        setpgid(0, 0);
        execvp(argv[i], argv + i);
        _exit(127);
    }
    if (child < 0) return 2;
    setpgid(child, child);

    std::vector<Frame> frames;
    std::vector<long> pss_samples;
    size_t next_sample = 0;
    std::sort(pss_at.begin(), pss_at.end());
    uint64_t last_hash = 0;
    for (;;) {
        double now = std::chrono::duration<double>(Clock::now() - started).count();
        if (now >= seconds) break;
        uint64_t hash = XXH3_64bits(screen.pixels(), screen.image_size());
        if (frames.empty() || hash != last_hash) {
            Frame frame{now, hash, false, false};
            classify(screen, frame);
            if (!dump_dir.empty())
                dump_frame(screen, dump_dir + "/frame-" + std::to_string(frames.size()) + ".ppm");
            frames.push_back(frame);
            last_hash = hash;
        }
        if (next_sample < pss_at.size() && now >= pss_at[next_sample]) {
            pss_samples.push_back(tree_pss_kib(child));
            ++next_sample;
        }
        int status;
        if (waitpid(child, &status, WNOHANG) == child) {
            std::fprintf(stderr, "frame_watch: the program ended after %.2f s\n", now);
            child = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (child > 0) {
        kill(-child, SIGTERM);
        for (int tries = 0; tries < 300 && waitpid(child, nullptr, WNOHANG) == 0; ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(-child, SIGKILL);
        waitpid(child, nullptr, 0);
    }

    if (frames.empty() || frames.back().blank) {
        std::fprintf(stderr, "frame_watch: nothing was drawn\n");
        return 3;
    }
    // The first frame of the final run of equal pictures.
    size_t first_final = frames.size() - 1;
    while (first_final > 0 && frames[first_final - 1].hash == frames.back().hash) --first_final;
    bool white = false;
    for (size_t f = 0; f < first_final; ++f) white = white || frames[f].light;
    for (size_t f = 0; verbose && f < frames.size(); ++f) {
        std::fprintf(stderr, "frame %zu at %.3f s%s%s%s\n", f, frames[f].at_s,
                     frames[f].blank ? " black" : "", frames[f].light ? " light" : "",
                     frames[f].hash == frames.back().hash ? " final" : "");
    }

    std::printf("drawn_s=%.3f white=%s frames=%zu", frames[first_final].at_s, white ? "yes" : "no",
                frames.size());
    if (!pss_samples.empty()) {
        std::sort(pss_samples.begin(), pss_samples.end());
        std::printf(" pss_kib=%ld", pss_samples[pss_samples.size() / 2]);
    }
    std::printf("\n");
    return 0;
}
