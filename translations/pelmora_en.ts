<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="en_US">
<context>
    <name>pelmora::App</name>
    <message numerus="yes">
        <source>%1 recording(s)</source>
        <translation>
            <numerusform>%1 recording</numerusform>
            <numerusform>%1 recordings</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 · %2 of %3 recordings</source>
        <translation>
            <numerusform>%1 · %2 of %3 recordings</numerusform>
            <numerusform>%1 · %2 of %3 recordings</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Finding sentences in %1 recordings…</source>
        <translation>
            <numerusform>Finding sentences in %1 recordings…</numerusform>
            <numerusform>Finding sentences in %1 recordings…</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Exporting %1 copies…</source>
        <translation>
            <numerusform>Exporting %1 copies…</numerusform>
            <numerusform>Exporting %1 copies…</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 notice(s)</source>
        <translation>
            <numerusform>%1 notice</numerusform>
            <numerusform>%1 notices</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 error(s)</source>
        <translation>
            <numerusform>%1 error</numerusform>
            <numerusform>%1 errors</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 recordings exported. Original recordings were preserved.</source>
        <translation>
            <numerusform>%1 recordings exported. Original recordings were preserved.</numerusform>
            <numerusform>%1 recordings exported. Original recordings were preserved.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 %2 file(s)</source>
        <translation>
            <numerusform>%1 %2 file</numerusform>
            <numerusform>%1 %2 files</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 subfolder(s)</source>
        <translation>
            <numerusform>%1 subfolder</numerusform>
            <numerusform>%1 subfolders</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 was/were not read.</source>
        <translation>
            <numerusform>%1 was not read.</numerusform>
            <numerusform>%1 were not read.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 recording(s) is/are %2</source>
        <translation>
            <numerusform>%1 recording is %2</numerusform>
            <numerusform>%1 recordings are %2</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 is/are %2</source>
        <translation>
            <numerusform>%1 is %2</numerusform>
            <numerusform>%1 are %2</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The saved review work of %1 recordings was not used: their selections do not fit them (%2).</source>
        <translation>
            <numerusform>The saved review work of %1 recordings was not used: their selections do not fit them (%2).</numerusform>
            <numerusform>The saved review work of %1 recordings was not used: their selections do not fit them (%2).</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Making 16-bit copies of %1 recording(s)…</source>
        <translation>
            <numerusform>Making 16-bit copies of %1 recording…</numerusform>
            <numerusform>Making 16-bit copies of %1 recordings…</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 copy(s)</source>
        <translation>
            <numerusform>%1 copy</numerusform>
            <numerusform>%1 copies</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 16-bit copy(s)</source>
        <translation>
            <numerusform>%1 16-bit copy</numerusform>
            <numerusform>%1 16-bit copies</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 made in “%2”; %3 already there was kept. The originals were only read.</source>
        <translation>
            <numerusform>%1 made in “%2”; %3 already there was kept. The originals were only read.</numerusform>
            <numerusform>%1 made in “%2”; %3 already there were kept. The originals were only read.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 more in %2 in the output folder.</source>
        <translation>
            <numerusform>%1 more in %2 in the output folder.</numerusform>
            <numerusform>%1 more in %2 in the output folder.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>pelmora::Gui</name>
    <message numerus="yes">
        <source>%1 (+%2 more; hover for details)</source>
        <translation>
            <numerusform>%1 (+%2 more; hover for details)</numerusform>
            <numerusform>%1 (+%2 more; hover for details)</numerusform>
        </translation>
    </message>
</context>
</TS>
