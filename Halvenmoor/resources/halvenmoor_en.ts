<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="en_US">
<context>
    <name>hv::ReportModel</name>
    <message numerus="yes">
        <source>%n items in the Waste bin were moved or deleted outside Halvenmoor and left it. If moved, put them in again where they are now.</source>
        <comment>Notice during live updates; plural</comment>
        <translation>
            <numerusform>%n item in the Waste bin was moved or deleted outside Halvenmoor and left it. If moved, put it in again where it is now.</numerusform>
            <numerusform>%n items in the Waste bin were moved or deleted outside Halvenmoor and left it. If moved, put them in again where they are now.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n items changed on disk after they went into the Waste bin, so nothing of them was removed. Put them in again to delete them as they are now.</source>
        <comment>Notice after emptying when every item kept is no longer the object collected; plural</comment>
        <translation>
            <numerusform>%n item changed on disk after it went into the Waste bin, so nothing of it was removed. Put it in again to delete it as it is now.</numerusform>
            <numerusform>%n items changed on disk after they went into the Waste bin, so nothing of them was removed. Put them in again to delete them as they are now.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n items in the Waste bin were no longer there.</source>
        <comment>Notice after emptying; plural</comment>
        <translation>
            <numerusform>%n item in the Waste bin was no longer there.</numerusform>
            <numerusform>%n items in the Waste bin were no longer there.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n items in the Waste bin no longer exist.</source>
        <comment>Notice after reopening a scan; plural</comment>
        <translation>
            <numerusform>%n item in the Waste bin no longer exists.</numerusform>
            <numerusform>%n items in the Waste bin no longer exist.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n items in the Waste bin were replaced or changed on disk and were taken out of it.</source>
        <comment>Notice after reopening a scan: items that are not the objects collected; plural</comment>
        <translation>
            <numerusform>%n item in the Waste bin was replaced or changed on disk and was taken out of it.</numerusform>
            <numerusform>%n items in the Waste bin were replaced or changed on disk and were taken out of it.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n items in the Waste bin changed on disk and were taken out of it.</source>
        <comment>Notice when a refresh finds other objects at the paths of Waste bin items; plural</comment>
        <translation>
            <numerusform>%n item in the Waste bin changed on disk and was taken out of it.</numerusform>
            <numerusform>%n items in the Waste bin changed on disk and were taken out of it.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n items in “%1” may have changed since the scan read them and were left in place.</source>
        <comment>Notice after emptying for good a folder holding items the scan did not record as they are; plural</comment>
        <translation>
            <numerusform>%n item in “%1” may have changed since the scan read it and was left in place.</numerusform>
            <numerusform>%n items in “%1” may have changed since the scan read them and were left in place.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n folders that changed since they went into the Waste bin were left in place.</source>
        <comment>Notice after emptying for good folders whose contents changed since they were collected; plural</comment>
        <translation>
            <numerusform>%n folder that changed since it went into the Waste bin was left in place.</numerusform>
            <numerusform>%n folders that changed since they went into the Waste bin were left in place.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n items in “%1” were too new for this disk's clock to prove and were left in place.</source>
        <comment>Notice after emptying for good a folder holding items too new for the disk's coarse clock (whole-second times) to prove them the ones scanned; plural</comment>
        <translation>
            <numerusform>%n item in “%1” was too new for this disk's clock to prove and was left in place.</numerusform>
            <numerusform>%n items in “%1” were too new for this disk's clock to prove and were left in place.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n items too new for this disk's clock to prove were left in place.</source>
        <comment>Notice after emptying for good folders holding items too new for the disk's coarse clock (whole-second times) to prove them the ones scanned; plural</comment>
        <translation>
            <numerusform>%n item too new for this disk's clock to prove was left in place.</numerusform>
            <numerusform>%n items too new for this disk's clock to prove were left in place.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n items were taken out of the Waste bin: they can't be checked on this disk.</source>
        <comment>Notice after reopening a scan of a FAT, exFAT or FUSE disk with items in the Waste bin; plural</comment>
        <translation>
            <numerusform>%n item was taken out of the Waste bin: it can't be checked on this disk.</numerusform>
            <numerusform>%n items were taken out of the Waste bin: they can't be checked on this disk.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n items couldn't be removed.</source>
        <comment>Notice after emptying the Waste bin; plural</comment>
        <translation>
            <numerusform>%n item couldn't be removed.</numerusform>
            <numerusform>%n items couldn't be removed.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n items that may have changed since the scan read them were left in place.</source>
        <comment>Notice after emptying for good folders holding items the scan did not record as they are; plural</comment>
        <translation>
            <numerusform>%n item that may have changed since the scan read it was left in place.</numerusform>
            <numerusform>%n items that may have changed since the scan read them were left in place.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>hv::AppModel</name>
    <message numerus="yes">
        <source>Rescanning %n restricted folders as administrator…</source>
        <translation>
            <numerusform>Rescanning %n restricted folder as administrator…</numerusform>
            <numerusform>Rescanning %n restricted folders as administrator…</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>CollectorView</name>
    <message numerus="yes">
        <source>%n items</source>
        <comment>Number of items in the Waste bin; plural</comment>
        <translation>
            <numerusform>%n item</numerusform>
            <numerusform>%n items</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n items were already gone from the disk.</source>
        <comment>Waste bin after an emptying that found none of its items on disk; plural</comment>
        <translation>
            <numerusform>%n item was already gone from the disk.</numerusform>
            <numerusform>%n items were already gone from the disk.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n items couldn't be removed.</source>
        <comment>Waste bin after emptying; plural</comment>
        <translation>
            <numerusform>%n item couldn't be removed.</numerusform>
            <numerusform>%n items couldn't be removed.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>SourceTexts</name>
    <message numerus="yes">
        <source>%n mounted</source>
        <comment>Volumes page header: number of mounted volumes; plural</comment>
        <translation>
            <numerusform>%n mounted</numerusform>
            <numerusform>%n mounted</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n folders</source>
        <comment>Volumes page header: number of added folders; plural</comment>
        <translation>
            <numerusform>%n folder</numerusform>
            <numerusform>%n folders</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n years ago</source>
        <comment>Volume card: how long ago, e.g. 5 hours ago</comment>
        <translation>
            <numerusform>%n year ago</numerusform>
            <numerusform>%n years ago</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n months ago</source>
        <comment>Volume card: how long ago, e.g. 5 hours ago</comment>
        <translation>
            <numerusform>%n month ago</numerusform>
            <numerusform>%n months ago</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n weeks ago</source>
        <comment>Volume card: how long ago, e.g. 5 hours ago</comment>
        <translation>
            <numerusform>%n week ago</numerusform>
            <numerusform>%n weeks ago</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n days ago</source>
        <comment>Volume card: how long ago, e.g. 5 hours ago</comment>
        <translation>
            <numerusform>%n day ago</numerusform>
            <numerusform>%n days ago</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n hours ago</source>
        <comment>Volume card: how long ago, e.g. 5 hours ago</comment>
        <translation>
            <numerusform>%n hour ago</numerusform>
            <numerusform>%n hours ago</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n minutes ago</source>
        <comment>Volume card: how long ago, e.g. 5 hours ago</comment>
        <translation>
            <numerusform>%n minute ago</numerusform>
            <numerusform>%n minutes ago</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n seconds ago</source>
        <comment>Volume card: how long ago, e.g. 5 hours ago</comment>
        <translation>
            <numerusform>%n second ago</numerusform>
            <numerusform>%n seconds ago</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>RelativeTime</name>
    <message numerus="yes">
        <source>%n years ago</source>
        <comment>How long ago, e.g. 5 hours ago</comment>
        <translation>
            <numerusform>%n year ago</numerusform>
            <numerusform>%n years ago</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n months ago</source>
        <comment>How long ago, e.g. 5 hours ago</comment>
        <translation>
            <numerusform>%n month ago</numerusform>
            <numerusform>%n months ago</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n weeks ago</source>
        <comment>How long ago, e.g. 5 hours ago</comment>
        <translation>
            <numerusform>%n week ago</numerusform>
            <numerusform>%n weeks ago</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n days ago</source>
        <comment>How long ago, e.g. 5 hours ago</comment>
        <translation>
            <numerusform>%n day ago</numerusform>
            <numerusform>%n days ago</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n hours ago</source>
        <comment>How long ago, e.g. 5 hours ago</comment>
        <translation>
            <numerusform>%n hour ago</numerusform>
            <numerusform>%n hours ago</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n minutes ago</source>
        <comment>How long ago, e.g. 5 hours ago</comment>
        <translation>
            <numerusform>%n minute ago</numerusform>
            <numerusform>%n minutes ago</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n seconds ago</source>
        <comment>How long ago, e.g. 5 hours ago</comment>
        <translation>
            <numerusform>%n second ago</numerusform>
            <numerusform>%n seconds ago</numerusform>
        </translation>
    </message>
</context>
</TS>
