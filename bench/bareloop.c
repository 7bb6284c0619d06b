/* The bare access loop the directory-tree scan is measured against: walk a
 * tree with readdir, open every regular file, read its first 1 KB, close it.
 * It follows no links (neither to files nor to directories).
 *
 *   bareloop TREE     prints "files seconds files/s"
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static unsigned long files;
static char buf[1024];

static void Walk(char* path, size_t len) {
    DIR* d = opendir(path);
    if (!d) return;
    struct dirent* e;
    while ((e = readdir(d)) != NULL) {
        if (e->d_name[0] == '.' && (e->d_name[1] == 0 || (e->d_name[1] == '.' && e->d_name[2] == 0))) continue;
        const size_t n = strlen(e->d_name);
        if (len + 1 + n + 1 > 4096) continue;
        path[len] = '/';
        memcpy(path + len + 1, e->d_name, n + 1);
        unsigned char type = e->d_type;
        if (type == DT_UNKNOWN) {
            struct stat st;
            if (lstat(path, &st) != 0) continue;
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
        }
        if (type == DT_DIR) {
            Walk(path, len + 1 + n);
        } else if (type == DT_REG) {
            const int fd = open(path, O_RDONLY);
            if (fd >= 0) {
                if (read(fd, buf, sizeof buf) >= 0) ++files;
                close(fd);
            }
        }
        path[len] = 0;
    }
    closedir(d);
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fputs("usage: bareloop TREE\n", stderr);
        return 2;
    }
    static char path[4096];
    size_t len = strlen(argv[1]);
    if (len >= sizeof path) return 2;
    memcpy(path, argv[1], len + 1);
    while (len > 1 && path[len - 1] == '/') path[--len] = 0;
    struct timespec a, b;
    clock_gettime(CLOCK_MONOTONIC, &a);
    Walk(path, len);
    clock_gettime(CLOCK_MONOTONIC, &b);
    const double s = (double)(b.tv_sec - a.tv_sec) + (double)(b.tv_nsec - a.tv_nsec) / 1e9;
    printf("%lu %.3f %.0f\n", files, s, (double)files / s);
    return 0;
}
