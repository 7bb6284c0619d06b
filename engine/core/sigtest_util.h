// Helpers of the signature tests: compiling source text, a scratch data
// directory, and a context whose notifications a test records and answers.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "context_ops.h"
#include "datafile.h"
#include "port.h"
#include "scaneng.h"
#include "sigcompile.h"

namespace av::test {

// A failed parse or compile marks the test as failed but does not stop it, so the caller then
// works on whatever bytes `out` holds, possibly none.
inline std::vector<uint8_t> CompileText(const std::string& text) {
    sigc::Source src;
    std::string error;
    std::vector<uint8_t> out;
    EXPECT_TRUE(sigc::ParseSource(text, "test", &src, &error)) << error;
    EXPECT_TRUE(sigc::Compile(src, &out, &error)) << error;
    return out;
}

// A scratch directory, removed with everything in it.
struct ScratchDir {
    std::string path;
    ScratchDir() {
        // mkdtemp replaces the X's in place, so the template has to be a writable array and not a
        // string literal.
        char tmpl[] = "/tmp/avsigXXXXXX";
        path = mkdtemp(tmpl);
    }
    ~ScratchDir() { std::filesystem::remove_all(path); }
    std::string File(const std::string& name) const { return path + "/" + name; }
    // Replaces a file of the same name. The return type must stay void because ASSERT_NE leaves
    // the function with a plain return.
    void Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        FILE* f = std::fopen(File(name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    std::vector<uint8_t> Read(const std::string& name) const {
        std::vector<uint8_t> v;
        FILE* f = std::fopen(File(name).c_str(), "rb");
        // A file that cannot be opened reads as empty; Exists tells the two cases apart.
        if (!f) return v;
        int c;
        while ((c = std::fgetc(f)) != EOF) v.push_back(uint8_t(c));
        std::fclose(f);
        return v;
    }
    bool Exists(const std::string& name) const { return std::filesystem::exists(File(name)); }
    size_t Count() const {
        size_t n = 0;
        for (auto& e : std::filesystem::directory_iterator(path)) (void)e, ++n;
        return n;
    }
};

// A context with a native window that records every notification and
// answers through `answer` (0 by default).
struct Engine {
    AvBuffer* ctx = nullptr;
    AvNativeWindow window{};
    struct Note {
        AvU16 code;
        AvUPtr value;
    };
    std::vector<Note> notes;
    std::function<AvUPtr(AvU16 code, AvUPtr value)> answer;

    // The note is stored before `answer` runs, so a callback that looks at `notes` finds the
    // current notification as the last entry.
    static AvUPtr Proc(AvNativeWindow* self, AvU32 message, AvUPtr code, AvUPtr lParam) {
        auto* e = static_cast<Engine*>(self->user);
        AvBuffer* ctx = reinterpret_cast<AvBuffer*>(lParam);
        const AvUPtr value = ctx->dll->value;
        e->notes.push_back({AvU16(code), value});
        return e->answer ? e->answer(AvU16(code), value) : 0;
    }

    // `proc` and `user` are filled in before the window is registered, so a notification sent
    // during registration already reaches this object.
    explicit Engine(const std::string& dataDir) {
        EXPECT_EQ(_DllAvInitialize(&ctx), 0);
        window.proc = Proc;
        // Proc finds its Engine through this pointer, so an Engine must stay at its address:
        // notifications to a copy's context would still be recorded in the original.
        window.user = this;
        _DllAvDllSetWindowHandle(ctx, reinterpret_cast<AvWindow>(&window), dataDir.c_str());
        ctx->todayOverride = AvU16(2024 * 16 + 1);
    }
    ~Engine() { _DllAvTerminate(ctx); }
    AvU16 Load() { return _DllAvLoadData(ctx); }
    // Returns copies in order of arrival, so they stay valid when later notifications make `notes`
    // grow.
    std::vector<Note> Notes(AvU16 code) const {
        std::vector<Note> r;
        for (const Note& n : notes)
            if (n.code == code) r.push_back(n);
        return r;
    }
};

}  // namespace av::test
