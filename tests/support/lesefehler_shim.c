/* Preloaded into a test: makes reads on one descriptor fail with EIO, as a
 * flaky USB adapter does now and then. The test arms it through
 * bxtest_lesefehler() (looked up with dlsym), once the port is open. */

#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdatomic.h>
#include <stddef.h>
#include <sys/types.h>

typedef ssize_t (*read_fn)(int, void *, size_t);
typedef ssize_t (*read_chk_fn)(int, void *, size_t, size_t);

static read_fn real_read;
static read_chk_fn real_read_chk;

static atomic_int target_fd = -1;
static atomic_int reads_to_pass = 0;
static atomic_int failures_left = 0; /* -1: every read */
static atomic_int failures_done = 0;

__attribute__((constructor)) static void find_real(void)
{
    real_read = (read_fn)dlsym(RTLD_NEXT, "read");
    real_read_chk = (read_chk_fn)dlsym(RTLD_NEXT, "__read_chk");
}

/* From now on, on `fd`: `pass` reads succeed, then `count` fail (-1: all). */
void bxtest_lesefehler(int fd, int pass, int count)
{
    atomic_store(&reads_to_pass, pass);
    atomic_store(&failures_left, count);
    atomic_store(&failures_done, 0);
    atomic_store(&target_fd, fd);
}

int bxtest_lesefehler_gezaehlt(void)
{
    return atomic_load(&failures_done);
}

static int should_fail(int fd)
{
    if (fd < 0 || fd != atomic_load(&target_fd))
        return 0;
    if (atomic_load(&reads_to_pass) > 0) {
        atomic_fetch_sub(&reads_to_pass, 1);
        return 0;
    }
    const int left = atomic_load(&failures_left);
    if (left == 0)
        return 0;
    if (left > 0)
        atomic_fetch_sub(&failures_left, 1);
    atomic_fetch_add(&failures_done, 1);
    return 1;
}

ssize_t read(int fd, void *buffer, size_t size)
{
    if (should_fail(fd)) {
        errno = EIO;
        return -1;
    }
    return real_read(fd, buffer, size);
}

ssize_t __read_chk(int fd, void *buffer, size_t size, size_t buffer_size)
{
    if (should_fail(fd)) {
        errno = EIO;
        return -1;
    }
    return real_read_chk(fd, buffer, size, buffer_size);
}
