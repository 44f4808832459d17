#pragma once

#include <QString>
#include <QUrl>

// One release of the update feed.
struct AppcastItem {
    QString title;
    QString version;            // sparkle:version
    QString shortVersionString; // sparkle:shortVersionString: the version users see
    QUrl releaseNotesURL;       // sparkle:releaseNotesLink
    QUrl link;                  // the item's <link>
    QUrl downloadURL;           // the enclosure's url
    QString pubDate;

    // The version to compare and show: the short version string when given, else the version.
    QString displayVersion() const
    {
        return shortVersionString.isEmpty() ? version : shortVersionString;
    }
    // The page that tells about the release: its notes, else its link.
    QUrl releasePage() const { return releaseNotesURL.isEmpty() ? link : releaseNotesURL; }
};
