// A resident keyboard for the Wayland benchmark (zwp_virtual_keyboard_v1, as wlroots compositors
// offer it): the key press inside a timed span is a line down a pipe, not a process start.
// Reads one key name per line on stdin (xkb names: F9, F10, Print...), presses and releases that
// key, and answers "ok" once the compositor has processed both (a round trip), or "error: <why>".
// Prints "ready" first, once its keymap is in place. Exits 0 at the end of stdin, 1 when the
// compositor goes away.
// The protocol has no XML in any Debian package, so its two interfaces are declared here: the
// requests are keymap(uhu), key(uuu), modifiers(uuuu), destroy() and create_virtual_keyboard(on).
#define _GNU_SOURCE
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

extern const struct wl_interface zwp_virtual_keyboard_v1_interface;
static const struct wl_interface* keyboard_types[] = {
    NULL,
    NULL,
    NULL,
    NULL,  // keymap, key, modifiers: plain numbers and an fd
    &wl_seat_interface,
    &zwp_virtual_keyboard_v1_interface,  // create_virtual_keyboard
};
static const struct wl_message keyboard_requests[] = {
    {"keymap", "uhu", keyboard_types},
    {"key", "uuu", keyboard_types},
    {"modifiers", "uuuu", keyboard_types},
    {"destroy", "", keyboard_types},
};
const struct wl_interface zwp_virtual_keyboard_v1_interface = {
    "zwp_virtual_keyboard_v1", 1, 4, keyboard_requests, 0, NULL,
};
static const struct wl_message manager_requests[] = {
    {"create_virtual_keyboard", "on", keyboard_types + 4},
};
static const struct wl_interface zwp_virtual_keyboard_manager_v1_interface = {
    "zwp_virtual_keyboard_manager_v1", 1, 1, manager_requests, 0, NULL,
};
enum { kKeymap, kKey, kModifiers, kDestroy };
enum { kCreateVirtualKeyboard };

static struct wl_seat* seat;
static struct wl_proxy* manager;

static void global_added(void* data, struct wl_registry* r, uint32_t name, const char* iface,
                         uint32_t version) {
    (void)data, (void)version;
    if (!strcmp(iface, zwp_virtual_keyboard_manager_v1_interface.name)) {
        manager = wl_registry_bind(r, name, &zwp_virtual_keyboard_manager_v1_interface, 1);
    } else if (!strcmp(iface, wl_seat_interface.name) && !seat) {
        seat = wl_registry_bind(r, name, &wl_seat_interface, 1);
    }
}
static void global_removed(void* data, struct wl_registry* r, uint32_t name) {
    (void)data, (void)r, (void)name;
}
static const struct wl_registry_listener registry_listener = {global_added, global_removed};

static uint32_t now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (uint32_t)(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}

// The evdev code of the first key that gives this keysym at level 0, or -1.
static int evdev_code(struct xkb_keymap* keymap, xkb_keysym_t sym) {
    for (xkb_keycode_t k = xkb_keymap_min_keycode(keymap); k <= xkb_keymap_max_keycode(keymap); ++k) {
        const xkb_keysym_t* syms;
        int n = xkb_keymap_key_get_syms_by_level(keymap, k, 0, 0, &syms);
        for (int i = 0; i < n; ++i)
            if (syms[i] == sym) return (int)k - 8;
    }
    return -1;
}

int main(void) {
    setvbuf(stdout, NULL, _IOLBF, 0);
    struct wl_display* display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "virtual_keyboard: no Wayland display\n");
        return 1;
    }
    struct wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, NULL);
    wl_display_roundtrip(display);
    if (!manager || !seat) {
        fprintf(stderr, "virtual_keyboard: the compositor offers no %s\n",
                manager ? "seat" : zwp_virtual_keyboard_manager_v1_interface.name);
        return 1;
    }

    struct xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    struct xkb_keymap* keymap =
        context ? xkb_keymap_new_from_names(context, NULL, XKB_KEYMAP_COMPILE_NO_FLAGS) : NULL;
    char* text = keymap ? xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1) : NULL;
    if (!text) {
        fprintf(stderr, "virtual_keyboard: no xkb keymap\n");
        return 1;
    }
    size_t size = strlen(text) + 1;
    int fd = memfd_create("keymap", MFD_CLOEXEC);
    if (fd < 0 || write(fd, text, size) != (ssize_t)size) {
        perror("virtual_keyboard: keymap");
        return 1;
    }
    struct wl_proxy* keyboard = wl_proxy_marshal_flags(manager, kCreateVirtualKeyboard,
                                                       &zwp_virtual_keyboard_v1_interface, 1, 0, seat, NULL);
    wl_proxy_marshal_flags(keyboard, kKeymap, NULL, 1, 0, (uint32_t)WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                           (uint32_t)size);
    close(fd);
    if (wl_display_roundtrip(display) < 0) return 1;
    puts("ready");

    char line[128];
    while (fgets(line, sizeof line, stdin)) {
        line[strcspn(line, "\r\n")] = 0;
        if (!*line) continue;
        xkb_keysym_t sym = xkb_keysym_from_name(line, XKB_KEYSYM_NO_FLAGS);
        int code = sym == XKB_KEY_NoSymbol ? -1 : evdev_code(keymap, sym);
        if (code < 0) {
            printf("error: no key gives '%s'\n", line);
            continue;
        }
        wl_proxy_marshal_flags(keyboard, kKey, NULL, 1, 0, now_ms(), (uint32_t)code,
                               (uint32_t)WL_KEYBOARD_KEY_STATE_PRESSED);
        wl_proxy_marshal_flags(keyboard, kKey, NULL, 1, 0, now_ms(), (uint32_t)code,
                               (uint32_t)WL_KEYBOARD_KEY_STATE_RELEASED);
        if (wl_display_roundtrip(display) < 0) return 1;
        puts("ok");
    }
    wl_proxy_marshal_flags(keyboard, kDestroy, NULL, 1, WL_MARSHAL_FLAG_DESTROY);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    xkb_keymap_unref(keymap);
    xkb_context_unref(context);
    free(text);
    return 0;
}
