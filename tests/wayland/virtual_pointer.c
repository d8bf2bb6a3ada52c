// A resident pointer for end-to-end tests on wlroots compositors (zwlr_virtual_pointer_v1).
// Reads one command per line on stdin and answers one line on stdout once the compositor has
// processed it (a round trip), so a script knows the event is out before it looks for its effect:
//   move X Y                 absolute, in the output layout's logical coordinates
//   press left|right|middle
//   release left|right|middle
//   click X Y [left|right|middle]   move, then press and release (left by default)
// Answers: "ok", or "error: <why>" for a line it does not understand. Prints "ready" first.
// Exits 0 at the end of stdin, 1 when the compositor goes away.
#include <errno.h>
#include <linux/input-event-codes.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <wayland-client.h>

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"

enum { kMaxOutputs = 16 };

// One output's place in the layout. xdg-output gives the logical box (scale and transform
// applied), which is the space absolute motion is mapped onto.
struct output {
    uint32_t name;
    struct wl_output* wl;
    struct zxdg_output_v1* xdg;
    int32_t x, y, w, h;
    int have_box;
};

static struct wl_seat* seat;
static struct zwlr_virtual_pointer_manager_v1* pointer_manager;
static struct zxdg_output_manager_v1* output_manager;
static struct output outputs[kMaxOutputs];

static void xdg_position(void* data, struct zxdg_output_v1* o, int32_t x, int32_t y) {
    (void)o;
    struct output* out = data;
    out->x = x;
    out->y = y;
}
static void xdg_size(void* data, struct zxdg_output_v1* o, int32_t w, int32_t h) {
    (void)o;
    struct output* out = data;
    out->w = w;
    out->h = h;
    out->have_box = 1;
}
static void xdg_done(void* data, struct zxdg_output_v1* o) { (void)data, (void)o; }
static void xdg_name(void* data, struct zxdg_output_v1* o, const char* n) { (void)data, (void)o, (void)n; }
static void xdg_description(void* data, struct zxdg_output_v1* o, const char* d) {
    (void)data, (void)o, (void)d;
}
static const struct zxdg_output_v1_listener xdg_output_listener = {
    xdg_position, xdg_size, xdg_done, xdg_name, xdg_description,
};

static void watch_output(struct output* out) {
    if (out->xdg || !output_manager || !out->wl) return;
    out->xdg = zxdg_output_manager_v1_get_xdg_output(output_manager, out->wl);
    zxdg_output_v1_add_listener(out->xdg, &xdg_output_listener, out);
}

static void global_added(void* data, struct wl_registry* r, uint32_t name, const char* iface,
                         uint32_t version) {
    (void)data;
    if (!strcmp(iface, zwlr_virtual_pointer_manager_v1_interface.name)) {
        pointer_manager = wl_registry_bind(r, name, &zwlr_virtual_pointer_manager_v1_interface, 1);
    } else if (!strcmp(iface, wl_seat_interface.name) && !seat) {
        seat = wl_registry_bind(r, name, &wl_seat_interface, 1);
    } else if (!strcmp(iface, zxdg_output_manager_v1_interface.name)) {
        output_manager =
            wl_registry_bind(r, name, &zxdg_output_manager_v1_interface, version < 3 ? version : 3);
        for (int i = 0; i < kMaxOutputs; ++i) watch_output(&outputs[i]);
    } else if (!strcmp(iface, wl_output_interface.name)) {
        for (int i = 0; i < kMaxOutputs; ++i) {
            if (outputs[i].wl) continue;
            outputs[i] = (struct output){.name = name};
            outputs[i].wl = wl_registry_bind(r, name, &wl_output_interface, 1);
            watch_output(&outputs[i]);
            return;
        }
        fprintf(stderr, "virtual_pointer: more than %d outputs, ignoring one\n", kMaxOutputs);
    }
}

static void global_removed(void* data, struct wl_registry* r, uint32_t name) {
    (void)data, (void)r;
    for (int i = 0; i < kMaxOutputs; ++i) {
        if (!outputs[i].wl || outputs[i].name != name) continue;
        if (outputs[i].xdg) zxdg_output_v1_destroy(outputs[i].xdg);
        wl_output_destroy(outputs[i].wl);
        outputs[i] = (struct output){0};
    }
}
static const struct wl_registry_listener registry_listener = {global_added, global_removed};

// The bounding box of all outputs: wlroots maps absolute motion onto it.
static int layout_box(int32_t* x, int32_t* y, int32_t* w, int32_t* h) {
    int found = 0;
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    for (int i = 0; i < kMaxOutputs; ++i) {
        const struct output* o = &outputs[i];
        if (!o->wl || !o->have_box) continue;
        if (!found || o->x < x0) x0 = o->x;
        if (!found || o->y < y0) y0 = o->y;
        if (!found || o->x + o->w > x1) x1 = o->x + o->w;
        if (!found || o->y + o->h > y1) y1 = o->y + o->h;
        found = 1;
    }
    *x = x0, *y = y0, *w = x1 - x0, *h = y1 - y0;
    return found && *w > 0 && *h > 0;
}

static uint32_t now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (uint32_t)(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}

static int button_code(const char* word, uint32_t* code) {
    if (!strcmp(word, "left"))
        *code = BTN_LEFT;
    else if (!strcmp(word, "right"))
        *code = BTN_RIGHT;
    else if (!strcmp(word, "middle"))
        *code = BTN_MIDDLE;
    else
        return 0;
    return 1;
}

static struct zwlr_virtual_pointer_v1* pointer;

// Returns NULL on success, else what was wrong.
static const char* move_to(long x, long y) {
    int32_t bx, by, bw, bh;
    if (!layout_box(&bx, &by, &bw, &bh)) return "no output with a known place";
    if (x < bx || y < by || x >= (long)bx + bw || y >= (long)by + bh) return "outside the output layout";
    zwlr_virtual_pointer_v1_motion_absolute(pointer, now_ms(), (uint32_t)(x - bx), (uint32_t)(y - by),
                                            (uint32_t)bw, (uint32_t)bh);
    zwlr_virtual_pointer_v1_frame(pointer);
    return NULL;
}

static void button(uint32_t code, enum wl_pointer_button_state state) {
    zwlr_virtual_pointer_v1_button(pointer, now_ms(), code, state);
    zwlr_virtual_pointer_v1_frame(pointer);
}

static int parse_long(const char* s, long* v) {
    if (!s) return 0;
    char* end;
    errno = 0;
    *v = strtol(s, &end, 10);
    return errno == 0 && end != s && *end == '\0';
}

static const char* run(char* line) {
    char* save = NULL;
    const char* verb = strtok_r(line, " \t\r\n", &save);
    const char* a = strtok_r(NULL, " \t\r\n", &save);
    const char* b = strtok_r(NULL, " \t\r\n", &save);
    const char* c = strtok_r(NULL, " \t\r\n", &save);
    if (strtok_r(NULL, " \t\r\n", &save)) return "too many words";
    if (!verb) return "empty line";
    long x, y;
    uint32_t code = BTN_LEFT;
    if (!strcmp(verb, "move")) {
        if (c || !parse_long(a, &x) || !parse_long(b, &y)) return "usage: move X Y";
        return move_to(x, y);
    }
    if (!strcmp(verb, "press") || !strcmp(verb, "release")) {
        if (b || !a || !button_code(a, &code)) return "usage: press|release left|right|middle";
        button(code,
               strcmp(verb, "press") ? WL_POINTER_BUTTON_STATE_RELEASED : WL_POINTER_BUTTON_STATE_PRESSED);
        return NULL;
    }
    if (!strcmp(verb, "click")) {
        if (!parse_long(a, &x) || !parse_long(b, &y) || (c && !button_code(c, &code)))
            return "usage: click X Y [left|right|middle]";
        const char* why = move_to(x, y);
        if (why) return why;
        button(code, WL_POINTER_BUTTON_STATE_PRESSED);
        button(code, WL_POINTER_BUTTON_STATE_RELEASED);
        return NULL;
    }
    return "unknown command";
}

int main(void) {
    struct wl_display* display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "virtual_pointer: cannot connect to the Wayland display\n");
        return 1;
    }
    struct wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, NULL);
    // The first round trip brings the globals, the second the outputs' boxes.
    if (wl_display_roundtrip(display) < 0 || wl_display_roundtrip(display) < 0) {
        fprintf(stderr, "virtual_pointer: the compositor went away\n");
        return 1;
    }
    if (!pointer_manager || !output_manager) {
        fprintf(stderr, "virtual_pointer: the compositor lacks %s\n",
                !pointer_manager ? "zwlr_virtual_pointer_manager_v1" : "zxdg_output_manager_v1");
        return 1;
    }
    pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(pointer_manager, seat);
    if (wl_display_roundtrip(display) < 0) {
        fprintf(stderr, "virtual_pointer: the compositor refused the pointer\n");
        return 1;
    }
    setvbuf(stdout, NULL, _IOLBF, 0);
    printf("ready\n");

    char line[256];
    while (fgets(line, sizeof line, stdin)) {
        // The first round trip brings output changes (a new output, a new mode) made since the
        // last command; the second one is the answer's guarantee.
        if (wl_display_roundtrip(display) < 0) {
            fprintf(stderr, "virtual_pointer: the compositor went away\n");
            return 1;
        }
        const char* why = run(line);
        if (wl_display_roundtrip(display) < 0) {
            fprintf(stderr, "virtual_pointer: the compositor went away\n");
            return 1;
        }
        if (why)
            printf("error: %s\n", why);
        else
            printf("ok\n");
    }
    // Everything freed, so the helper is quiet under LeakSanitizer too.
    zwlr_virtual_pointer_v1_destroy(pointer);
    for (int i = 0; i < kMaxOutputs; ++i) {
        if (outputs[i].xdg) zxdg_output_v1_destroy(outputs[i].xdg);
        if (outputs[i].wl) wl_output_destroy(outputs[i].wl);
    }
    zxdg_output_manager_v1_destroy(output_manager);
    zwlr_virtual_pointer_manager_v1_destroy(pointer_manager);
    if (seat) wl_seat_destroy(seat);
    wl_registry_destroy(registry);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return 0;
}
