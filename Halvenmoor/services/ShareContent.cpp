#include "services/ShareContent.h"

#include "base/ByteSize.h"

#include <QCoreApplication>

namespace hv {

QString ShareContent::text() const {
    const QString size = QString::fromStdString(ByteSize::string(bytes));
    switch (kind) {
    case Kind::freed:
        //: Share text after deleting files; the placeholder is a size like 10.7 GB
        return QCoreApplication::translate("ShareContent",
                                           "I just freed up %1 on my computer with Halvenmoor 🌱")
            .arg(size);
    case Kind::milestone:
        //: Share text at a milestone of total freed space; the placeholder is a size like 52 GB
        return QCoreApplication::translate("ShareContent",
                                           "I've freed up %1 on my computer so far with Halvenmoor 🌱")
            .arg(size);
    case Kind::app:
        break;
    }
    //: Share text for recommending the app
    return QCoreApplication::translate("ShareContent",
                                       "Halvenmoor shows what's filling up your computer as one beautiful "
                                       "interactive map, and helps you clear it out. Free for Linux.");
}

} // namespace hv
