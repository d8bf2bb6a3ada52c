// A resident keyboard for tests under KWin, through its fake-input protocol
// (org_kde_kwin_fake_input; KWin offers it to any client only with
// KWIN_WAYLAND_NO_PERMISSION_CHECKS=1). Reads one command per line on stdin, with evdev key codes
// (linux/input-event-codes.h), and answers one line once KWin has processed it (a round trip):
//   key CODE              press and release
//   chord CODE CODE...    press in order, release in reverse (29 67: Ctrl+F9)
// Answers: "ok", or "error: <why>" for a line it does not understand. Prints "ready" first.
// Exits 0 at the end of stdin, 1 when KWin goes away, 2 when it offers no fake input.
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <wayland-client.h>

#include "fake-input-client-protocol.h"

enum { kMaxChord = 8 };

static struct org_kde_kwin_fake_input* fake_input;
static uint32_t fake_input_version;

static void global_added(void* data, struct wl_registry* registry, uint32_t name, const char* interface,
                         uint32_t version) {
    (void)data;
    if (strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0) {
        fake_input_version = version < 4 ? version : 4;
        fake_input = wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, fake_input_version);
    }
}
static void global_removed(void* data, struct wl_registry* registry, uint32_t name) {
    (void)data;
    (void)registry;
    (void)name;
}
static const struct wl_registry_listener registry_listener = {global_added, global_removed};

static void answer(const char* text) {
    fputs(text, stdout);
    fputc('\n', stdout);
    fflush(stdout);
}

// A gap between press and release, as a hand would leave; KWin handles shortcuts on press.
static void pause_ms(long ms) {
    struct timespec t = {0, ms * 1000000L};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

// Parses up to kMaxChord key codes; returns how many, 0 on anything else.
static int parse_codes(char* rest, uint32_t* codes) {
    int count = 0;
    for (char* word = strtok(rest, " \t\n"); word; word = strtok(NULL, " \t\n")) {
        char* end = NULL;
        errno = 0;
        const long code = strtol(word, &end, 10);
        if (errno != 0 || *end != '\0' || code <= 0 || code > 0x2ff || count == kMaxChord) return 0;
        codes[count++] = (uint32_t)code;
    }
    return count;
}

int main(void) {
    struct wl_display* display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "kwin_fake_keys: cannot connect to the Wayland display\n");
        return 1;
    }
    struct wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, NULL);
    if (wl_display_roundtrip(display) < 0) return 1;
    if (!fake_input) {
        fprintf(stderr, "kwin_fake_keys: the compositor offers no org_kde_kwin_fake_input\n");
        return 2;
    }
    if (fake_input_version < 4) {  // keys came in version 4
        fprintf(stderr, "kwin_fake_keys: org_kde_kwin_fake_input version %u has no keys\n",
                fake_input_version);
        return 2;
    }
    org_kde_kwin_fake_input_authenticate(fake_input, "kwin_fake_keys", "key presses for tests");
    if (wl_display_roundtrip(display) < 0) return 1;
    answer("ready");

    char line[256];
    while (fgets(line, sizeof line, stdin)) {
        uint32_t codes[kMaxChord];
        int count = 0;
        if (strncmp(line, "key ", 4) == 0) {
            count = parse_codes(line + 4, codes);
            if (count != 1) count = 0;
        } else if (strncmp(line, "chord ", 6) == 0) {
            count = parse_codes(line + 6, codes);
        }
        if (count == 0) {
            answer("error: want \"key CODE\" or \"chord CODE CODE...\"");
            continue;
        }
        for (int i = 0; i < count; ++i)
            org_kde_kwin_fake_input_keyboard_key(fake_input, codes[i], WL_KEYBOARD_KEY_STATE_PRESSED);
        if (wl_display_roundtrip(display) < 0) return 1;
        pause_ms(20);
        for (int i = count - 1; i >= 0; --i)
            org_kde_kwin_fake_input_keyboard_key(fake_input, codes[i], WL_KEYBOARD_KEY_STATE_RELEASED);
        if (wl_display_roundtrip(display) < 0) return 1;
        answer("ok");
    }
    org_kde_kwin_fake_input_destroy(fake_input);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return 0;
}
