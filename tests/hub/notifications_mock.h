#pragma once

#include "support/dbusmock_bus.h"

#include <QDBusConnection>
#include <QList>
#include <QVariantList>
#include <gtest/gtest.h>

namespace nettoria::test {

// A desktop's notification service on a private bus: python3-dbusmock's
// notification_daemon template.
class NotificationsMock {
public:
    NotificationsMock();

    // The service is on the bus.
    bool ok() const { return m_bus.ok(); }
    QDBusConnection bus() const { return m_bus.bus(); }

    // The arguments of every Notify call so far, oldest first.
    QList<QVariantList> notifications() const;
    // The person clicks notification `id` (its default action).
    void click(uint id);

private:
    DbusmockBus m_bus;
};

// A test suite whose tests share one NotificationsMock, started before the first and stopped
// after the last.
template <class Base = ::testing::Test> class NotificationsMockSuite : public Base {
protected:
    static inline NotificationsMock* mock = nullptr;
    static void SetUpTestSuite() { mock = new NotificationsMock; }
    static void TearDownTestSuite() {
        delete mock;
        mock = nullptr;
    }
};

} // namespace nettoria::test
