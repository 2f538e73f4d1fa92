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
