/* The matcher benchmark's Hyperscan peer (bench/run), built only where
 * Debian's libhyperscan is found; never part of the engine.
 *
 *   hsscan scan DIR LIST  one block-mode database of DIR/sigs.ndb (every
 *                         pattern hex bytes, "??" any byte, "!(ff)" any
 *                         byte but 0xFF), compiled once and cached in
 *                         DIR/sigs.hsdb, loaded outside the timing; then
 *                         every file named in LIST read whole into one
 *                         buffer and scanned
 *   hsscan read LIST      the same reads without the scan
 *
 * The buffer is as large as the largest file, reused for every file and
 * touched once before the clock starts (a fresh buffer's first-touch page
 * faults would otherwise make up much of the time). Prints
 * "bytes seconds MB/s hits" on one line. */
#include <fcntl.h>
#include <hs/hs.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static char** ReadLines(const char* name, size_t* count) {
    FILE* f = fopen(name, "r");
    if (!f) return NULL;
    size_t n = 0, cap = 1024;
    char** lines = malloc(cap * sizeof *lines);
    char* line = NULL;
    size_t size = 0;
    ssize_t got;
    while (lines && (got = getline(&line, &size, f)) > 0) {
        while (got > 0 && (line[got - 1] == '\n' || line[got - 1] == '\r')) line[--got] = 0;
        if (got == 0) continue;
        if (n == cap) {
            cap *= 2;
            char** more = realloc(lines, cap * sizeof *lines);
            if (!more) break;
            lines = more;
        }
        lines[n++] = strdup(line);
    }
    free(line);
    fclose(f);
    *count = n;
    return lines;
}

/* One .ndb body ("NAME:0:*:HEX") as a Hyperscan expression; NULL when the
 * line is not one. */
static char* Expression(const char* line) {
    const char* hex = line;
    for (int colons = 0; colons < 3; ++colons) {
        hex = strchr(hex, ':');
        if (!hex) return NULL;
        ++hex;
    }
    char* out = malloc(strlen(hex) * 4 + 1);
    if (!out) return NULL;
    char* o = out;
    for (const char* p = hex; *p;) {
        if (p[0] == '?' && p[1] == '?') {
            *o++ = '.';
            p += 2;
        } else if (strncmp(p, "!(ff)", 5) == 0) {
            o += sprintf(o, "[^\\xff]");
            p += 5;
        } else if (p[1]) {
            o += sprintf(o, "\\x%c%c", p[0], p[1]);
            p += 2;
        } else {
            free(out);
            return NULL;
        }
    }
    *o = 0;
    return out;
}

static hs_database_t* Compile(const char* dir) {
    char path[4096];
    snprintf(path, sizeof path, "%s/sigs.hsdb", dir);
    hs_database_t* db = NULL;
    FILE* cached = fopen(path, "rb");
    if (cached) {
        fseek(cached, 0, SEEK_END);
        const long size = ftell(cached);
        fseek(cached, 0, SEEK_SET);
        char* bytes = malloc((size_t)size);
        const int ok = bytes && fread(bytes, 1, (size_t)size, cached) == (size_t)size;
        fclose(cached);
        if (ok && hs_deserialize_database(bytes, (size_t)size, &db) == HS_SUCCESS) {
            free(bytes);
            return db;
        }
        free(bytes);
    }
    snprintf(path, sizeof path, "%s/sigs.ndb", dir);
    size_t n = 0;
    char** lines = ReadLines(path, &n);
    if (!lines || n == 0) {
        fprintf(stderr, "hsscan: no patterns in %s\n", path);
        return NULL;
    }
    char** expr = calloc(n, sizeof *expr);
    unsigned* flags = calloc(n, sizeof *flags);
    unsigned* ids = calloc(n, sizeof *ids);
    size_t m = 0;
    for (size_t i = 0; i < n; ++i) {
        char* e = Expression(lines[i]);
        if (!e) continue;
        expr[m] = e;
        flags[m] = HS_FLAG_DOTALL;
        ids[m] = (unsigned)i;
        ++m;
    }
    hs_compile_error_t* error = NULL;
    if (hs_compile_multi((const char* const*)expr, flags, ids, (unsigned)m, HS_MODE_BLOCK, NULL, &db, &error) !=
        HS_SUCCESS) {
        fprintf(stderr, "hsscan: %s\n", error ? error->message : "cannot compile");
        hs_free_compile_error(error);
        return NULL;
    }
    char* bytes = NULL;
    size_t size = 0;
    snprintf(path, sizeof path, "%s/sigs.hsdb", dir);
    if (hs_serialize_database(db, &bytes, &size) == HS_SUCCESS) {
        FILE* out = fopen(path, "wb");
        if (out) {
            fwrite(bytes, 1, size, out);
            fclose(out);
        }
        free(bytes);
    }
    for (size_t i = 0; i < m; ++i) free(expr[i]);
    for (size_t i = 0; i < n; ++i) free(lines[i]);
    free(expr);
    free(flags);
    free(ids);
    free(lines);
    return db;
}

static int OnMatch(unsigned id, unsigned long long from, unsigned long long to, unsigned flags, void* context) {
    (void)id;
    (void)from;
    (void)to;
    (void)flags;
    ++*(unsigned long long*)context;
    return 0;
}

static double Now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
    const int scan = argc == 4 && strcmp(argv[1], "scan") == 0;
    if (!scan && !(argc == 3 && strcmp(argv[1], "read") == 0)) {
        fputs("usage: hsscan scan DIR LIST | read LIST\n", stderr);
        return 2;
    }
    hs_database_t* db = NULL;
    hs_scratch_t* scratch = NULL;
    if (scan) {
        db = Compile(argv[2]);
        if (!db || hs_alloc_scratch(db, &scratch) != HS_SUCCESS) return 1;
    }
    size_t files = 0;
    char** list = ReadLines(argv[scan ? 3 : 2], &files);
    if (!list) return 1;
    size_t largest = 1;
    for (size_t i = 0; i < files; ++i) {
        struct stat st;
        if (stat(list[i], &st) == 0 && (size_t)st.st_size > largest) largest = (size_t)st.st_size;
    }
    char* buffer = malloc(largest);
    if (!buffer) return 1;
    memset(buffer, 1, largest);
    unsigned long long bytes = 0, hits = 0, sum = 0;
    const double start = Now();
    for (size_t i = 0; i < files; ++i) {
        const int fd = open(list[i], O_RDONLY);
        if (fd < 0) continue;
        size_t have = 0;
        ssize_t got;
        while (have < largest && (got = read(fd, buffer + have, largest - have)) > 0) have += (size_t)got;
        close(fd);
        bytes += have;
        if (!have) continue;
        if (scan) hs_scan(db, buffer, (unsigned)have, 0, scratch, OnMatch, &hits);
        else sum += (unsigned char)buffer[have - 1];
    }
    const double seconds = Now() - start;
    printf("%llu %.3f %.1f %llu\n", bytes, seconds, (double)bytes / 1e6 / seconds, scan ? hits : sum * 0);
    return 0;
}
