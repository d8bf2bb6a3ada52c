#pragma once
// Owners for what C libraries hand out: an xcb reply (freed with free()) and a Wayland proxy
// (ended by its own destroy or release function).
#include <wayland-client.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>

template <class T>
struct FreeDeleter {
    void operator()(T* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter<T>>;

template <auto Destroy>
struct ProxyDeleter {
    template <class T>
    void operator()(T* proxy) const {
        Destroy(proxy);
    }
};
template <class T, auto Destroy>
using Proxy = std::unique_ptr<T, ProxyDeleter<Destroy>>;

// Binds a registry global at the version both sides know.
template <class T>
T* bindGlobal(wl_registry* registry, uint32_t name, const wl_interface& interface, uint32_t offered,
              uint32_t wanted) {
    return static_cast<T*>(wl_registry_bind(registry, name, &interface, std::min(offered, wanted)));
}
