// The floor under the live watcher's first walk after a scan: what the kernel needs, and no more, to make
// a scanned tree exact and followed. Every folder is opened, listed and each of its files' ctime looked at;
// the first `budget` folders breadth-first also get an inotify watch through their descriptor, as the app
// adds them. The folder list is made before the clock starts; threads share it in order.
//   watch-floor DIR THREADS BUDGET MODE
// MODE: list (open, getdents, a statx of each sub-folder), check (list plus a statx of each file), watch
// (check plus the watches). Prints folders, watches and seconds.
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

static char** paths;
static long count, capacity, next, budget;
static int check, watch, inotifyFd;
static long watches;

static void add(const char* path) {
    if (count == capacity) {
        capacity = capacity ? capacity * 2 : 4096;
        paths = realloc(paths, capacity * sizeof *paths);
        if (!paths) abort();
    }
    paths[count++] = strdup(path);
}

static void* run(void* unused) {
    (void)unused;
    char buffer[16384], self[64];
    for (;;) {
        const long i = __atomic_fetch_add(&next, 1, __ATOMIC_RELAXED);
        if (i >= count) return NULL;
        const int fd = open(paths[i], O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        if (watch && i < budget) {
            snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
            const uint32_t mask = IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_DELETE_SELF | IN_MODIFY |
                                  IN_MOVE_SELF | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR | IN_EXCL_UNLINK;
            if (inotify_add_watch(inotifyFd, self, mask) >= 0)
                __atomic_fetch_add(&watches, 1, __ATOMIC_RELAXED);
        }
        for (;;) {
            const long size = syscall(SYS_getdents64, fd, buffer, sizeof buffer);
            if (size <= 0) break;
            for (long at = 0; at < size;) {
                const struct dirent64* e = (const void*)(buffer + at);
                at += e->d_reclen;
                if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
                struct statx sx;
                if (e->d_type == DT_DIR)
                    statx(fd, e->d_name, AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_INO, &sx);
                else if (check)
                    statx(fd, e->d_name, AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_INO | STATX_CTIME, &sx);
            }
        }
        close(fd);
    }
}

int main(int argc, char** argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: watch-floor DIR THREADS BUDGET list|check|watch\n");
        return 2;
    }
    const int threads = atoi(argv[2]);
    budget = atol(argv[3]);
    check = strcmp(argv[4], "list") != 0;
    watch = strcmp(argv[4], "watch") == 0;
    add(argv[1]);
    char path[8192];
    for (long i = 0; i < count; i++) {
        DIR* dir = opendir(paths[i]);
        if (!dir) continue;
        for (struct dirent* e; (e = readdir(dir));)
            if (e->d_type == DT_DIR && strcmp(e->d_name, ".") && strcmp(e->d_name, "..") &&
                snprintf(path, sizeof path, "%s/%s", paths[i], e->d_name) < (int)sizeof path)
                add(path);
        closedir(dir);
    }
    inotifyFd = inotify_init1(IN_CLOEXEC);
    if (inotifyFd < 0) {
        perror("inotify_init1");
        return 1;
    }
    struct timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    pthread_t ids[64];
    const int n = threads < 1 ? 1 : threads > 64 ? 64 : threads;
    for (int i = 0; i < n; i++)
        pthread_create(&ids[i], NULL, run, NULL);
    for (int i = 0; i < n; i++)
        pthread_join(ids[i], NULL);
    clock_gettime(CLOCK_MONOTONIC, &end);
    printf("folders=%ld watches=%ld seconds=%.2f\n", count, watches,
           (double)(end.tv_sec - start.tv_sec) + (double)(end.tv_nsec - start.tv_nsec) / 1e9);
    return 0;
}
