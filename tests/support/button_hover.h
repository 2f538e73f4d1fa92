#pragma once

// The hover of a Button as the pointer gives it, for the suites that look at its colours.

#include "gui/look/ui.h"
#include "widget_parts.h"

#include <QVariantAnimation>

namespace pelmora::test {

// Puts the button's hover amount at `amount` the way the pointer does, through its
// animation: a 0 → 1 run held at the matching moment.
inline void hover_at(Button& button, double amount) {
    auto* animation = only<QVariantAnimation>(&button);
    animation->stop();
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setCurrentTime(qRound(amount * animation->duration()));
}

} // namespace pelmora::test
