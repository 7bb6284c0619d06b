// The replay of a libFuzzer target in the native sanitizer build: runs the
// target's LLVMFuzzerTestOneInput on the inputs libFuzzer starts with (the
// empty input and every one-byte input), then on every kept input of the
// directories given on the command line, as a fuzz run would. A report of
// the sanitizers or a trap ends the process, so the test fails; so does a
// kept-input directory that is missing or empty.
//
//   NAME_replay [DIRECTORY...]
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// Runs one input from a heap block of its own exact size, as libFuzzer
// hands it (never a null pointer, even for the empty input), so that a read
// past its end is caught.
void RunOne(const std::vector<uint8_t>& bytes)
{
    std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.size()]);
    std::copy(bytes.begin(), bytes.end(), copy.get());
    LLVMFuzzerTestOneInput(copy.get(), bytes.size());
}

}  // namespace

int main(int argc, char** argv)
{
    RunOne({});
    for (int b = 0; b < 256; ++b) {
        RunOne({static_cast<uint8_t>(b)});
    }
    size_t kept = 0;
    for (int i = 1; i < argc; ++i) {
        std::error_code error;
        std::vector<std::filesystem::path> files;
        for (auto it = std::filesystem::recursive_directory_iterator(argv[i], error);
             !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
            if (it->is_regular_file()) {
                files.push_back(it->path());
            }
        }
        if (error || files.empty()) {
            std::fprintf(stderr, "fuzz replay: no kept inputs in %s\n", argv[i]);
            return 1;
        }
        std::sort(files.begin(), files.end());
        for (const auto& file : files) {
            std::ifstream in(file, std::ios::binary);
            std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (!in.eof() && in.fail()) {
                std::fprintf(stderr, "fuzz replay: cannot read %s\n", file.string().c_str());
                return 1;
            }
            std::fprintf(stderr, "fuzz replay: %s\n", file.string().c_str());
            RunOne(bytes);
            ++kept;
        }
    }
    std::printf("fuzz replay: the empty input, 256 one-byte inputs and %zu kept inputs ran\n", kept);
    return 0;
}
