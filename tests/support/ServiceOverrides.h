#pragma once
// What each layer's test overrides share: the overriding services stand in
// front of the services installed before them (the program's, when a test
// installed them) or the layer's own answers, and install themselves on
// first use.
#include "foundation/InstalledServices.h"

#include <atomic>

template <class Services>
class OverridesOf : public Services {
public:
    using Layer = Services;

    std::atomic<Services*> base{nullptr};

    // What answers each question no override is set for.
    Services& Base()
    {
        Services* b = base.load();
        return b ? *b : InstalledServices<Services>::OwnAnswers();
    }
};

// The one overriding object of its type, installed in front of whatever a
// test installed since (which becomes its base).
template <class Overriding>
Overriding& InstallOverrides()
{
    using Slot = InstalledServices<typename Overriding::Layer>;
    static Overriding services;
    if (Slot::Installed() && Slot::Find() != &services)
        services.base.store(Slot::Find());
    Slot::Set(&services);
    return services;
}
