/* Times a program's first paint on an X display: starts COMMAND ... and
 * prints, in milliseconds from just before the start, when the first
 * top-level window made after the start was first mapped and first drawn
 * into (the first damage event of the X damage extension on it), then ends
 * the program with SIGKILL (its window is not closed: nothing it would do
 * after the paint is timed).
 *
 *   firstpaint TIMEOUT_S COMMAND [ARGUMENT ...]
 *     prints "MAP_MS PAINT_MS" and exits 0; exits 1 when no new window was
 *     drawn into within TIMEOUT_S seconds or the program ended first.
 *
 * A top-level window is a child of the root window (there is no window
 * manager on the bench's virtual display to reparent it). Windows that were
 * there before the start (the desktop's, other programs') are never
 * counted. Built for the host by bench/first-paint.sh.
 */
#define _POSIX_C_SOURCE 200809L
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

/* A window may be gone by the time a request names it: that is no error. */
static int ignore_errors(Display* display, XErrorEvent* error)
{
    (void)display;
    (void)error;
    return 0;
}

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: firstpaint TIMEOUT_S COMMAND [ARGUMENT ...]\n");
        return 2;
    }
    const double timeout_ms = atof(argv[1]) * 1000.0;
    Display* display = XOpenDisplay(NULL);
    if (display == NULL) {
        fprintf(stderr, "firstpaint: cannot open the display\n");
        return 2;
    }
    int damage_event, damage_error;
    if (!XDamageQueryExtension(display, &damage_event, &damage_error)) {
        fprintf(stderr, "firstpaint: the display has no damage extension\n");
        return 2;
    }
    XSetErrorHandler(ignore_errors);
    const Window root = DefaultRootWindow(display);
    /* Creation and mapping of the root's children. */
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);

    const double start = now_ms();
    const pid_t child = fork();
    if (child < 0) {
        perror("firstpaint: fork");
        return 2;
    }
    if (child == 0) {
        execvp(argv[2], argv + 2);
        perror("firstpaint: exec");
        _exit(127);
    }

    double mapped = -1, painted = -1;
    Window made[256]; /* the root's children made since the start */
    int made_count = 0;
    const int fd = ConnectionNumber(display);
    int status = 1;
    while (painted < 0) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == CreateNotify && event.xcreatewindow.parent == root) {
                /* Damage reported once per change from nothing to something:
                 * the first drawing into the window is the first event. */
                XDamageCreate(display, event.xcreatewindow.window, XDamageReportNonEmpty);
                XFlush(display);
                if (made_count < 256)
                    made[made_count++] = event.xcreatewindow.window;
            } else if (event.type == MapNotify && event.xmap.event == root && mapped < 0) {
                for (int i = 0; i < made_count; ++i)
                    if (made[i] == event.xmap.window)
                        mapped = now_ms() - start;
            } else if (event.type == damage_event + XDamageNotify) {
                painted = now_ms() - start;
                break;
            }
        }
        if (painted >= 0)
            break;
        const double left = timeout_ms - (now_ms() - start);
        if (left <= 0) {
            fprintf(stderr, "firstpaint: no new window drawn into within %s s\n", argv[1]);
            break;
        }
        int ended = 0;
        if (waitpid(child, &ended, WNOHANG) == child) {
            fprintf(stderr, "firstpaint: %s ended before it drew a window\n", argv[2]);
            XCloseDisplay(display);
            return 1;
        }
        struct pollfd wait = {fd, POLLIN, 0};
        /* At most 50 ms, so that a program that ends is noticed. */
        if (poll(&wait, 1, left < 50 ? (int)left + 1 : 50) < 0 && errno != EINTR) {
            perror("firstpaint: poll");
            break;
        }
    }
    if (painted >= 0) {
        printf("%.1f %.1f\n", mapped, painted);
        status = 0;
    }
    kill(child, SIGKILL);
    waitpid(child, NULL, 0);
    XCloseDisplay(display);
    return status;
}
