// insmod: loads a kernel module file with a parameter string.
#include "common/errout.h"
#include "platform/root_calls.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

static constexpr char usage_text[] = "usage: insmod module.ko [arg1...]\n";

// Searched from the first row.
static constexpr errno_text error_texts[] = {
    {EISDIR, "Is a directory"},
    {EACCES, "Permission denied"},
    {ENAMETOOLONG, "Name too long"},
    {ENOENT, "No such file or directory"},
    {ENOTDIR, "Not a directory"},
    {ENXIO, "No such device or address"},
    {ENODEV, "No such device"},
    {ELOOP, "Too many symbolic links"},
    {ENOMEM, "Out of memory"},
    {EMFILE, "File table overflow"},
    {ENFILE, "Too many open files"},
    {ENOEXEC, "Invalid module format"},
    {ESRCH, "Module has wrong symbol version"},
    {EINVAL, "Invalid parameters"},
    {EEXIST, "Module already loaded"},
};

static const char *error_message(int number)
{
    return errno_text_or(error_texts, number, "Unknown error");
}

[[noreturn]] static void fail(const char *text)
{
    (void)write(2, "insmod: ", 8); // the status says it
    (void)write(2, text, strlen(text));
    (void)write(2, "\n", 1);
    exit(1);
}

// The arguments after the module, each followed by a blank; one with a
// blank in it is wrapped in double quotes.
static char *build_parameters(int count, char **args)
{
    size_t size = 1;
    for (int i = 0; i < count; ++i)
        size += strlen(args[i]) + (strchr(args[i], ' ') ? 3 : 1);
    char *params = static_cast<char *>(malloc(size));
    if (!params)
        fail(error_message(ENOMEM));
    char *p = params;
    for (int i = 0; i < count; ++i) {
        bool quote = strchr(args[i], ' ') != nullptr;
        size_t len = strlen(args[i]);
        if (quote)
            *p++ = '"';
        memcpy(p, args[i], len);
        p += len;
        if (quote)
            *p++ = '"';
        *p++ = ' ';
    }
    *p = '\0';
    return params;
}

int main(int argc, char **argv)
{
    if (argc < 2) {
        (void)write(2, usage_text, sizeof usage_text - 1); // the status is 0 all the same
        return 0;
    }
    char *params = build_parameters(argc - 2, argv + 2);
    int fd = open(argv[1], O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        fail(error_message(errno));
    off_t size = lseek(fd, 0, SEEK_END);
    if (size < 0)
        fail(error_message(errno));
    void *image = mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_SHARED, fd, 0);
    if (image == MAP_FAILED)
        fail(error_message(errno));
    // The descriptor and the mapping are left to the end of the process.
    if (!running_as_root() || syscall(SYS_init_module, image, static_cast<unsigned long>(size), params) != 0)
        fail(errno == ENOENT ? "Unknown symbol in module" : error_message(errno));
    return 0;
}
