#pragma once
// Where a layer keeps the services the program installs for it: one pointer,
// set once at set-up and read from any thread. Until it is set (and again
// after it is set to null) the layer answers its own questions: an
// implementation of the layer's interface that overrides nothing. Each
// layer's header names the three functions after itself; its source
// registers the setter with the hook registry, with Installed as the test.
#include <atomic>

template <class Services>
class InstalledServices {
public:
    static void Set(Services* services) { s_installed.store(services); }
    static bool Installed() { return s_installed.load() != nullptr; }
    // The installed services; null when none are.
    static Services* Find() { return s_installed.load(); }
    // The installed services, or the layer's own answers: never null.
    static Services& Get()
    {
        Services* installed = s_installed.load();
        return installed ? *installed : OwnAnswers();
    }
    // The layer's own answers, whatever is installed.
    static Services& OwnAnswers()
    {
        static Own own;
        return own;
    }

private:
    class Own final : public Services {};
    static inline std::atomic<Services*> s_installed{nullptr};
};
