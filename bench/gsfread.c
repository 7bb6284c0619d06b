/* The same work as `docbench ole2` done by libgsf, Debian's GNOME
 * structured-file library: open each file as an OLE2 compound document,
 * walk every storage and read every stream, RUNS times in this process:
 * each stream with one read of its whole size, or (with --pieces) in reads
 * of 64 KB one behind the other, as `docbench ole2-pieces` does. Prints the
 * same line as docbench: name, stream bytes, digest (the sum of each
 * stream's CRC-32, from an untimed first pass), median and lowest
 * milliseconds.
 *   gsfread [--pieces] RUNS FILE... */
#include <gsf/gsf.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "stream_digest.h"

typedef struct {
    unsigned long long bytes, digest;
    int ok;
} Result;

static guint8* buffer;
static size_t capacity;
static size_t piece; /* 0: one read per stream */

static void walk(GsfInfile* storage, Result* r, int digest) {
    const int n = gsf_infile_num_children(storage);
    for (int i = 0; i < n; ++i) {
        GsfInput* child = gsf_infile_child_by_index(storage, i);
        if (!child) {
            r->ok = 0;
            continue;
        }
        if (GSF_IS_INFILE(child) && gsf_infile_num_children(GSF_INFILE(child)) >= 0) {
            walk(GSF_INFILE(child), r, digest);
        } else {
            const size_t size = (size_t)gsf_input_size(child);
            if (size > capacity) {
                buffer = realloc(buffer, size);
                capacity = size;
            }
            if (!piece) {
                if (size && !gsf_input_read(child, size, buffer)) r->ok = 0;
            } else {
                for (size_t done = 0; done < size;) {
                    const size_t n = size - done < piece ? size - done : piece;
                    if (!gsf_input_read(child, n, buffer + done)) {
                        r->ok = 0;
                        break;
                    }
                    done += n;
                }
            }
            r->bytes += size;
            if (digest) r->digest += crc32_of(buffer, size);
        }
        g_object_unref(child);
    }
}

static Result read_document(const char* path, int digest) {
    Result r = {0, 0, 1};
    GError* err = NULL;
    GsfInput* input = gsf_input_stdio_new(path, &err);
    if (!input) {
        r.ok = 0;
        return r;
    }
    GsfInfile* ole = gsf_infile_msole_new(input, &err);
    if (!ole) {
        r.ok = 0;
    } else {
        walk(ole, &r, digest);
        g_object_unref(ole);
    }
    g_object_unref(input);
    if (err) g_error_free(err);
    return r;
}

static double now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static int by_value(const void* a, const void* b) {
    const double x = *(const double*)a, y = *(const double*)b;
    return x < y ? -1 : x > y;
}

int main(int argc, char** argv) {
    if (argc >= 2 && strcmp(argv[1], "--pieces") == 0) {
        piece = 65536;
        ++argv;
        --argc;
    }
    if (argc < 3) {
        fprintf(stderr, "usage: gsfread [--pieces] RUNS FILE...\n");
        return 2;
    }
    const int runs = atoi(argv[1]) > 0 ? atoi(argv[1]) : 1;
    gsf_init();
    double* ms = calloc((size_t)runs, sizeof *ms);
    int status = 0;
    for (int i = 2; i < argc; ++i) {
        /* The digest comes from a first, untimed pass. */
        const Result first = read_document(argv[i], 1);
        for (int k = 0; k < runs; ++k) {
            const double start = now_ms();
            read_document(argv[i], 0);
            ms[k] = now_ms() - start;
        }
        qsort(ms, (size_t)runs, sizeof *ms, by_value);
        if (!first.ok) status = 1;
        printf("%s %llu %016llx %.2f %.2f%s\n", argv[i], first.bytes, first.digest, ms[runs / 2], ms[0],
               first.ok ? "" : " FAILED");
    }
    free(ms);
    free(buffer);
    gsf_shutdown();
    return status;
}
