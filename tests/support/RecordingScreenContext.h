#pragma once

#include "shared/ScreenContext.h"

#include <QStringList>

namespace kestro::test {

// A screen context that remembers what the API client asked of it.
class RecordingScreenContext final : public ScreenContext
{
public:
    void showMessage(const QString& text) override { messages.append(text); }
    void showBusy() override { ++busyShown; }
    void hideBusy() override { ++busyHidden; }

    QStringList messages;
    int busyShown = 0;
    int busyHidden = 0;
};

} // namespace kestro::test
