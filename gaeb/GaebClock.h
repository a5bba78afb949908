#pragma once
// The current local date and time for stamps written into files.
// Tests replace the clock so that written files can be compared.
#include <QDateTime>
#include <functional>

QDateTime Now();
// Sets the clock; an empty function restores the system clock.
void SetClock(std::function<QDateTime()> clock);
