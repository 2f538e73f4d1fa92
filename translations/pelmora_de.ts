<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>pelmora::App</name>
    <message>
        <source>Playback</source>
        <translation>Wiedergabe</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>Discard</source>
        <translation>Verwerfen</translation>
    </message>
    <message>
        <source>Review work could not be saved: %1.</source>
        <translation>Die Prüfarbeit konnte nicht gespeichert werden: %1.</translation>
    </message>
    <message>
        <source>%1 · The batch has stopped; close again to quit.</source>
        <translation>%1 · Der Stapel ist angehalten; zum Beenden erneut schließen.</translation>
    </message>
    <message>
        <source>WORKSPACE</source>
        <translation>ARBEITSBEREICH</translation>
    </message>
    <message>
        <source>▤   Recordings</source>
        <translation>▤   Aufnahmen</translation>
    </message>
    <message>
        <source>Select · refine · export</source>
        <translation>Auswählen · verfeinern · exportieren</translation>
    </message>
    <message>
        <source>EXPORT TARGETS</source>
        <translation>EXPORTZIELE</translation>
    </message>
    <message>
        <source>Randomized per eligible
recording. Originals stay safe.</source>
        <translation>Zufällig je geeigneter
Aufnahme. Originale bleiben sicher.</translation>
    </message>
    <message>
        <source>AUDIO WORKSPACE</source>
        <translation>AUDIO-ARBEITSBEREICH</translation>
    </message>
    <message>
        <source>Give every sentence its space.</source>
        <translation>Jedem Satz seinen Raum.</translation>
    </message>
    <message>
        <source>Find the speech. Refine the range. Export with confidence.</source>
        <translation>Sprache finden. Bereich verfeinern. Sicher exportieren.</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>SOURCE</source>
        <translation>QUELLE</translation>
    </message>
    <message>
        <source>Choose a folder containing 16-bit WAV recordings</source>
        <translation>Einen Ordner mit 16-Bit-WAV-Aufnahmen wählen</translation>
    </message>
    <message>
        <source>Browse folder</source>
        <translation>Ordner wählen</translation>
    </message>
    <message>
        <source>RECORDINGS</source>
        <translation>AUFNAHMEN</translation>
    </message>
    <message>
        <source>Show every recording.</source>
        <translation>Alle Aufnahmen zeigen.</translation>
    </message>
    <message>
        <source>VOLUME ELIGIBLE</source>
        <translation>PEGELGEEIGNET</translation>
    </message>
    <message>
        <source>Selected peak is 1,001–3,999 for a boost, or above 23,000 for a reduction. May also need review.</source>
        <translation>Gewählte Spitze 1,001–3,999 für eine Anhebung oder über 23,000 für eine Absenkung. Kann auch eine Prüfung brauchen.</translation>
    </message>
    <message>
        <source>NEEDS REVIEW</source>
        <translation>ZU PRÜFEN</translation>
    </message>
    <message>
        <source>Show flagged recordings and their reasons. These can also be volume eligible.</source>
        <translation>Markierte Aufnahmen und ihre Gründe zeigen. Sie können auch pegelgeeignet sein.</translation>
    </message>
    <message>
        <source>Analyze folder</source>
        <translation>Ordner analysieren</translation>
    </message>
    <message>
        <source>Scan volume</source>
        <translation>Pegel messen</translation>
    </message>
    <message>
        <source>Export copies  ↗</source>
        <translation>Kopien exportieren  ↗</translation>
    </message>
    <message>
        <source>Cancel batch</source>
        <translation>Stapel abbrechen</translation>
    </message>
    <message>
        <source>Output folder</source>
        <translation>Ausgabeordner</translation>
    </message>
    <message>
        <source>Discard saved review…</source>
        <translation>Prüfung verwerfen…</translation>
    </message>
    <message>
        <source>Start this folder&apos;s review over: its saved selections, confirmations and room-tone edits are deleted.</source>
        <translation>Die Prüfung dieses Ordners neu beginnen: seine gespeicherten Auswahlen, Bestätigungen und Raumton-Änderungen werden gelöscht.</translation>
    </message>
    <message>
        <source>Recordings</source>
        <translation>Aufnahmen</translation>
    </message>
    <message>
        <source>All</source>
        <translation>Alle</translation>
    </message>
    <message>
        <source>Needs review</source>
        <translation>Zu prüfen</translation>
    </message>
    <message>
        <source>Volume eligibility and review flags can overlap. Click a count to filter.</source>
        <translation>Pegeleignung und Prüfhinweise können sich überschneiden. Zum Filtern auf eine Zahl klicken.</translation>
    </message>
    <message>
        <source>%1 · %2</source>
        <translation>%1 · %2</translation>
    </message>
    <message>
        <source>App folder selected. Analyze sentences or scan volume; Browse folder to choose another location.</source>
        <translation>Programmordner gewählt. Sätze analysieren oder Pegel messen; mit „Ordner wählen“ einen anderen Ort wählen.</translation>
    </message>
    <message>
        <source>Choose audio folder</source>
        <translation>Audioordner wählen</translation>
    </message>
    <message>
        <source>Folder selected. Analyze sentences or scan volume.</source>
        <translation>Ordner gewählt. Sätze analysieren oder Pegel messen.</translation>
    </message>
    <message>
        <source>Cannot scan volume</source>
        <translation>Pegel kann nicht gemessen werden</translation>
    </message>
    <message>
        <source>Cannot analyze</source>
        <translation>Analyse nicht möglich</translation>
    </message>
    <message>
        <source>Review work could not be saved: %1</source>
        <translation>Die Prüfarbeit konnte nicht gespeichert werden: %1</translation>
    </message>
    <message>
        <source>The saved review of “%1” goes: the selections, confirmations and room-tone edits of %2 and their undo steps. The folder is then analysed again from detection alone. Copies already exported stay as they are.</source>
        <translation>Die gespeicherte Prüfung von „%1“ wird gelöscht: die Auswahlen, Bestätigungen und Raumton-Änderungen von %2 samt ihren Rückgängig-Schritten. Danach wird der Ordner allein aus der Erkennung neu analysiert. Bereits exportierte Kopien bleiben, wie sie sind.</translation>
    </message>
    <message numerus="yes">
        <source>%1 recording(s)</source>
        <translation>
            <numerusform>%1 Aufnahme</numerusform>
            <numerusform>%1 Aufnahmen</numerusform>
        </translation>
    </message>
    <message>
        <source>Discard saved review?</source>
        <translation>Gespeicherte Prüfung verwerfen?</translation>
    </message>
    <message>
        <source>Saved review not discarded</source>
        <translation>Gespeicherte Prüfung nicht verworfen</translation>
    </message>
    <message>
        <source>The saved review could not be removed: %1</source>
        <translation>Die gespeicherte Prüfung konnte nicht entfernt werden: %1</translation>
    </message>
    <message>
        <source>Saved review discarded.</source>
        <translation>Gespeicherte Prüfung verworfen.</translation>
    </message>
    <message>
        <source>Finishing the current file. Close again after the batch stops.</source>
        <translation>Die aktuelle Datei wird abgeschlossen. Nach dem Ende des Stapels erneut schließen.</translation>
    </message>
    <message>
        <source>Review work could not be saved: %1. Close anyway?</source>
        <translation>Die Prüfarbeit konnte nicht gespeichert werden: %1. Trotzdem schließen?</translation>
    </message>
    <message>
        <source>Review work not saved</source>
        <translation>Prüfarbeit nicht gespeichert</translation>
    </message>
    <message>
        <source>%1 opened in Adobe Audition. Reanalyze after saving changes there.</source>
        <translation>%1 in Adobe Audition geöffnet. Nach dem Speichern der Änderungen dort neu analysieren.</translation>
    </message>
    <message>
        <source>Cannot open recording</source>
        <translation>Aufnahme kann nicht geöffnet werden</translation>
    </message>
    <message numerus="yes">
        <source>%1 · %2 of %3 recordings</source>
        <translation>
            <numerusform>%1 · %2 von %3 Aufnahme</numerusform>
            <numerusform>%1 · %2 von %3 Aufnahmen</numerusform>
        </translation>
    </message>
    <message>
        <source>%1 · preparing the new audio…</source>
        <translation>%1 · das neue Audio wird vorbereitet…</translation>
    </message>
    <message>
        <source>%1 · selection saved for the next export: %2–%3s</source>
        <translation>%1 · Auswahl für den nächsten Export gespeichert: %2–%3 s</translation>
    </message>
    <message>
        <source>%1 · Silence reset because boundaries changed.</source>
        <translation>%1 · Stille zurückgesetzt, weil sich die Grenzen geändert haben.</translation>
    </message>
    <message>
        <source>%1 · sentence boundaries confirmed. Low-volume/clipping warnings, if any, remain.</source>
        <translation>%1 · Satzgrenzen bestätigt. Warnungen zu geringem Pegel oder Übersteuerung bleiben bestehen.</translation>
    </message>
    <message>
        <source>Cannot undo</source>
        <translation>Rückgängig nicht möglich</translation>
    </message>
    <message>
        <source>%1 · last edit undone. Saved for export.</source>
        <translation>%1 · letzte Änderung rückgängig gemacht. Für den Export gespeichert.</translation>
    </message>
    <message>
        <source>Recent folders</source>
        <translation>Zuletzt verwendete Ordner</translation>
    </message>
    <message>
        <source>Most recent folder selected. Analyze sentences or scan volume; Browse folder to choose another location.</source>
        <translation>Zuletzt verwendeter Ordner gewählt. Sätze analysieren oder Pegel messen; mit „Ordner wählen“ einen anderen Ort wählen.</translation>
    </message>
    <message>
        <source>Drop to analyze this folder</source>
        <translation>Ablegen, um diesen Ordner zu analysieren</translation>
    </message>
    <message>
        <source>Drop to analyze its folder and select this recording</source>
        <translation>Ablegen, um den Ordner zu analysieren und diese Aufnahme zu wählen</translation>
    </message>
    <message>
        <source>%1 · original audio restored on both sides. Sentence selection kept.</source>
        <translation>%1 · Originalaudio auf beiden Seiten wiederhergestellt. Satzauswahl beibehalten.</translation>
    </message>
    <message>
        <source>%1 · %2: %3. New length %4s. Saved for export.</source>
        <translation>%1 · %2: %3. Neue Länge %4 s. Für den Export gespeichert.</translation>
    </message>
    <message>
        <source>Before IN</source>
        <translation>Vor IN</translation>
    </message>
    <message>
        <source>After OUT</source>
        <translation>Nach OUT</translation>
    </message>
    <message>
        <source>Silence not applied</source>
        <translation>Stille nicht angewendet</translation>
    </message>
    <message>
        <source>%1 · %2 shown. Volume eligibility and review can overlap.</source>
        <translation>%1 · %2 angezeigt. Pegeleignung und Prüfung können sich überschneiden.</translation>
    </message>
    <message>
        <source>Needs review ✓</source>
        <translation>Zu prüfen ✓</translation>
    </message>
    <message>
        <source>Recording or sentence boundaries changed. Reset silence and choose it again.</source>
        <translation>Aufnahme oder Satzgrenzen haben sich geändert. Stille zurücksetzen und neu wählen.</translation>
    </message>
    <message>
        <source>⚑ Unreadable: %1</source>
        <translation>⚑ Nicht lesbar: %1</translation>
    </message>
    <message>
        <source>Drag the waveform handles to adjust this sentence.</source>
        <translation>Die Griffe der Wellenform ziehen, um diesen Satz anzupassen.</translation>
    </message>
    <message>
        <source>RECORDING</source>
        <translation>AUFNAHME</translation>
    </message>
    <message>
        <source>LENGTH</source>
        <translation>LÄNGE</translation>
    </message>
    <message>
        <source>IN</source>
        <translation>IN</translation>
    </message>
    <message>
        <source>OUT</source>
        <translation>OUT</translation>
    </message>
    <message>
        <source>PEAK</source>
        <translation>SPITZE</translation>
    </message>
    <message>
        <source>REVIEW</source>
        <translation>PRÜFUNG</translation>
    </message>
    <message>
        <source>Volume eligible (may include review flags)</source>
        <translation>Pegelgeeignet (kann Prüfhinweise enthalten)</translation>
    </message>
    <message>
        <source>Needs review — flagged filenames and reasons</source>
        <translation>Zu prüfen — markierte Dateinamen und Gründe</translation>
    </message>
    <message>
        <source>All recordings</source>
        <translation>Alle Aufnahmen</translation>
    </message>
    <message numerus="yes">
        <source>Finding sentences in %1 recordings…</source>
        <translation>
            <numerusform>Sätze werden in %1 Aufnahme gesucht…</numerusform>
            <numerusform>Sätze werden in %1 Aufnahmen gesucht…</numerusform>
        </translation>
    </message>
    <message>
        <source>Cannot export</source>
        <translation>Export nicht möglich</translation>
    </message>
    <message numerus="yes">
        <source>Exporting %1 copies…</source>
        <translation>
            <numerusform>%1 Kopie wird exportiert…</numerusform>
            <numerusform>%1 Kopien werden exportiert…</numerusform>
        </translation>
    </message>
    <message>
        <source>Export interrupted. Inspect the output folder.</source>
        <translation>Export unterbrochen. Den Ausgabeordner prüfen.</translation>
    </message>
    <message>
        <source>Export interrupted</source>
        <translation>Export unterbrochen</translation>
    </message>
    <message>
        <source>%1 · %2 exported · %3 · %4</source>
        <translation>%1 · %2 exportiert · %3 · %4</translation>
    </message>
    <message>
        <source>Stopped</source>
        <translation>Angehalten</translation>
    </message>
    <message>
        <source>Complete</source>
        <translation>Fertig</translation>
    </message>
    <message numerus="yes">
        <source>%1 notice(s)</source>
        <translation>
            <numerusform>%1 Hinweis</numerusform>
            <numerusform>%1 Hinweise</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 error(s)</source>
        <translation>
            <numerusform>%1 Fehler</numerusform>
            <numerusform>%1 Fehler</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 recordings exported. Original recordings were preserved.</source>
        <translation>
            <numerusform>%1 Aufnahme exportiert. Die Originalaufnahmen blieben erhalten.</numerusform>
            <numerusform>%1 Aufnahmen exportiert. Die Originalaufnahmen blieben erhalten.</numerusform>
        </translation>
    </message>
    <message>
        <source>%1 %2, listed first.</source>
        <translation>%1 %2, zuerst aufgeführt.</translation>
    </message>
    <message>
        <source>Export complete</source>
        <translation>Export abgeschlossen</translation>
    </message>
    <message>
        <source>Audio copies saved in the output folder. Export again to replace them.</source>
        <translation>Audiokopien im Ausgabeordner gespeichert. Erneut exportieren, um sie zu ersetzen.</translation>
    </message>
    <message>
        <source>

Open Show Details for all notices.</source>
        <translation>

„Details einblenden“ öffnen, um alle Hinweise zu sehen.</translation>
    </message>
    <message>
        <source>Export notices</source>
        <translation>Exporthinweise</translation>
    </message>
    <message>
        <source>%1 · finding one continuous quiet section of at least 1 second…</source>
        <translation>%1 · ein zusammenhängender ruhiger Abschnitt von mindestens 1 Sekunde wird gesucht…</translation>
    </message>
    <message>
        <source>Finding clean room tone · checked %1 of %2 other recordings…</source>
        <translation>Sauberer Raumton wird gesucht · %1 von %2 anderen Aufnahmen geprüft…</translation>
    </message>
    <message>
        <source>Silence not replaced</source>
        <translation>Stille nicht ersetzt</translation>
    </message>
    <message>
        <source>Silence replacement cancelled. No changes were made.</source>
        <translation>Ersetzen der Stille abgebrochen. Es wurde nichts geändert.</translation>
    </message>
    <message>
        <source>the lock file %1 cannot be made</source>
        <translation>die Sperrdatei %1 kann nicht angelegt werden</translation>
    </message>
    <message>
        <source>Another Pelmora window is saving this folder&apos;s review; review work in this window is not saved.</source>
        <translation>Ein anderes Pelmora-Fenster speichert die Prüfung dieses Ordners; die Prüfarbeit in diesem Fenster wird nicht gespeichert.</translation>
    </message>
    <message>
        <source>Review work cannot be saved: %1.</source>
        <translation>Die Prüfarbeit kann nicht gespeichert werden: %1.</translation>
    </message>
    <message>
        <source>%1 analyzed · %2 · drag the waveform handles to refine a sentence.</source>
        <translation>%1 analysiert · %2 · die Griffe der Wellenform ziehen, um einen Satz zu verfeinern.</translation>
    </message>
    <message>
        <source>%1 analyzed · %2 could not be read · %3 · drag the waveform handles to refine a sentence.</source>
        <translation>%1 analysiert · %2 nicht lesbar · %3 · die Griffe der Wellenform ziehen, um einen Satz zu verfeinern.</translation>
    </message>
    <message>
        <source>Stopped · %1</source>
        <translation>Angehalten · %1</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>Take over</source>
        <translation>Übernehmen</translation>
    </message>
    <message>
        <source>Keys and About (F1)</source>
        <translation>Tasten und Info (F1)</translation>
    </message>
    <message>
        <source>What the next export writes. Click to change it.</source>
        <translation>Was der nächste Export schreibt. Zum Ändern klicken.</translation>
    </message>
    <message>
        <source>Review work in this window was not saved: another Pelmora window is saving this folder&apos;s review. Close anyway?</source>
        <translation>Die Prüfarbeit in diesem Fenster wurde nicht gespeichert: Ein anderes Pelmora-Fenster speichert die Prüfung dieses Ordners. Trotzdem schließen?</translation>
    </message>
    <message>
        <source>Make 16-bit copies…</source>
        <translation>16-Bit-Kopien erstellen…</translation>
    </message>
    <message>
        <source>Make 16-bit copies</source>
        <translation>16-Bit-Kopien erstellen</translation>
    </message>
    <message>
        <source>Make 16-bit PCM WAV copies of this folder’s recordings in the new folder “%1”? The originals are only read.</source>
        <translation>16-Bit-PCM-WAV-Kopien der Aufnahmen dieses Ordners im neuen Ordner „%1“ erstellen? Die Originale werden nur gelesen.</translation>
    </message>
    <message>
        <source>Make copies</source>
        <translation>Kopien erstellen</translation>
    </message>
    <message>
        <source>Choose folder…</source>
        <translation>Ordner wählen…</translation>
    </message>
    <message>
        <source>Choose a folder for the 16-bit copies</source>
        <translation>Ordner für die 16-Bit-Kopien wählen</translation>
    </message>
    <message>
        <source>%1 · selection kept for this window&apos;s next export, not saved: %2–%3s</source>
        <translation>%1 · Auswahl für den nächsten Export dieses Fensters behalten, nicht gespeichert: %2–%3 s</translation>
    </message>
    <message>
        <source>Nothing left to review. Click “All” to see every recording.</source>
        <translation>Nichts mehr zu prüfen. Auf „Alle“ klicken, um jede Aufnahme zu sehen.</translation>
    </message>
    <message>
        <source>No recording is volume eligible. Click “All” to see every recording.</source>
        <translation>Keine Aufnahme ist pegelgeeignet. Auf „Alle“ klicken, um jede Aufnahme zu sehen.</translation>
    </message>
    <message>
        <source>%1 and %2</source>
        <translation>%1 und %2</translation>
    </message>
    <message>
        <source>, </source>
        <translation>, </translation>
    </message>
    <message numerus="yes">
        <source>%1 %2 file(s)</source>
        <translation>
            <numerusform>%1 %2-Datei</numerusform>
            <numerusform>%1 %2-Dateien</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 subfolder(s)</source>
        <translation>
            <numerusform>%1 Unterordner</numerusform>
            <numerusform>%1 Unterordner</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 was/were not read.</source>
        <translation>
            <numerusform>%1 wurde nicht gelesen.</numerusform>
            <numerusform>%1 wurden nicht gelesen.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 recording(s) is/are %2</source>
        <translation>
            <numerusform>%1 Aufnahme ist %2</numerusform>
            <numerusform>%1 Aufnahmen sind %2</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 is/are %2</source>
        <translation>
            <numerusform>%1 ist %2</numerusform>
            <numerusform>%1 sind %2</numerusform>
        </translation>
    </message>
    <message>
        <source>%1; Pelmora works on 16-bit PCM WAV.</source>
        <translation>%1; Pelmora arbeitet mit 16-Bit-PCM-WAV.</translation>
    </message>
    <message>
        <source>The saved review work of %1 was not used: its selection does not fit the recording.</source>
        <translation>Die gespeicherte Prüfarbeit von %1 wurde nicht verwendet: Ihre Auswahl passt nicht zur Aufnahme.</translation>
    </message>
    <message numerus="yes">
        <source>The saved review work of %1 recordings was not used: their selections do not fit them (%2).</source>
        <translation>
            <numerusform>Die gespeicherte Prüfarbeit von %1 Aufnahme wurde nicht verwendet: Ihre Auswahl passt nicht zu ihr (%2).</numerusform>
            <numerusform>Die gespeicherte Prüfarbeit von %1 Aufnahmen wurde nicht verwendet: Ihre Auswahlen passen nicht zu ihnen (%2).</numerusform>
        </translation>
    </message>
    <message>
        <source>trimmed</source>
        <translation>gekürzt</translation>
    </message>
    <message>
        <source>%1 Hz</source>
        <translation>%1 Hz</translation>
    </message>
    <message>
        <source>mono</source>
        <translation>mono</translation>
    </message>
    <message>
        <source>replace the silence before IN with room tone.</source>
        <translation>die Stille vor IN durch Raumton ersetzen.</translation>
    </message>
    <message>
        <source>replace the silence after OUT with room tone.</source>
        <translation>die Stille nach OUT durch Raumton ersetzen.</translation>
    </message>
    <message>
        <source>undo the last edit of this recording.</source>
        <translation>die letzte Bearbeitung dieser Aufnahme rückgängig machen.</translation>
    </message>
    <message>
        <source>go to the recording above in the table.</source>
        <translation>zur Aufnahme darüber in der Tabelle gehen.</translation>
    </message>
    <message>
        <source>go to the recording below in the table.</source>
        <translation>zur Aufnahme darunter in der Tabelle gehen.</translation>
    </message>
    <message>
        <source>confirm the selection of a flagged recording.</source>
        <translation>die Auswahl einer markierten Aufnahme bestätigen.</translation>
    </message>
    <message>
        <source>move IN 10 ms earlier; with Shift, 100 ms.</source>
        <translation>IN 10 ms früher setzen; mit Umschalt 100 ms.</translation>
    </message>
    <message>
        <source>move IN 10 ms later; with Shift, 100 ms.</source>
        <translation>IN 10 ms später setzen; mit Umschalt 100 ms.</translation>
    </message>
    <message>
        <source>move OUT 10 ms earlier; with Shift, 100 ms.</source>
        <translation>OUT 10 ms früher setzen; mit Umschalt 100 ms.</translation>
    </message>
    <message>
        <source>move OUT 10 ms later; with Shift, 100 ms.</source>
        <translation>OUT 10 ms später setzen; mit Umschalt 100 ms.</translation>
    </message>
    <message>
        <source>put IN where the playhead stands.</source>
        <translation>IN an die Position des Abspielkopfs setzen.</translation>
    </message>
    <message>
        <source>put OUT where the playhead stands.</source>
        <translation>OUT an die Position des Abspielkopfs setzen.</translation>
    </message>
    <message>
        <source>play from IN to OUT only.</source>
        <translation>nur von IN bis OUT abspielen.</translation>
    </message>
    <message>
        <source>show the selection across the plot.</source>
        <translation>die Auswahl über die ganze Darstellung zeigen.</translation>
    </message>
    <message>
        <source>Play or pause the recording shown, in the table, a wave panel or an editor window.</source>
        <translation>Die gezeigte Aufnahme abspielen oder anhalten, in der Tabelle, einer Wellenansicht oder einem Editorfenster.</translation>
    </message>
    <message>
        <source>(not set)</source>
        <translation>(nicht belegt)</translation>
    </message>
    <message>
        <source>In the source field: analyse the folder typed there.</source>
        <translation>Im Quellfeld: den dort eingegebenen Ordner analysieren.</translation>
    </message>
    <message>
        <source>Move between the source field, the buttons, the table and the wave panel.</source>
        <translation>Zwischen Quellfeld, Schaltflächen, Tabelle und Wellenansicht wechseln.</translation>
    </message>
    <message>
        <source>Full screen for an editor window or the Volume library, and back.</source>
        <translation>Vollbild für ein Editorfenster oder die Pegelbibliothek, und zurück.</translation>
    </message>
    <message>
        <source>Leave full screen; otherwise close the editor window, the Volume library or the dialog.</source>
        <translation>Vollbild verlassen; sonst das Editorfenster, die Pegelbibliothek oder den Dialog schließen.</translation>
    </message>
    <message>
        <source>Arrow keys, Return</source>
        <translation>Pfeiltasten, Return</translation>
    </message>
    <message>
        <source>In the Volume library: move between the tiles; Return opens the current tile&apos;s recording.</source>
        <translation>In der Pegelbibliothek: zwischen den Kacheln wechseln; Return öffnet die Aufnahme der aktuellen Kachel.</translation>
    </message>
    <message>
        <source>Show the list of keys.</source>
        <translation>Die Liste der Tasten zeigen.</translation>
    </message>
    <message>
        <source>Keys · Pelmora</source>
        <translation>Tasten · Pelmora</translation>
    </message>
    <message>
        <source>Keys</source>
        <translation>Tasten</translation>
    </message>
    <message>
        <source>Every key as it is set now. Change the editor keys in Settings › Keyboard.</source>
        <translation>Jede Taste, wie sie jetzt belegt ist. Die Editortasten ändern Sie unter Einstellungen › Tastatur.</translation>
    </message>
    <message>
        <source>About Pelmora</source>
        <translation>Über Pelmora</translation>
    </message>
    <message>
        <source>Version %1</source>
        <translation>Version %1</translation>
    </message>
    <message>
        <source>Finds the spoken sentence in every WAV recording of a folder, flags the recordings to look at, and exports levelled copies. The originals are never changed.</source>
        <translation>Findet den gesprochenen Satz in jeder WAV-Aufnahme eines Ordners, markiert die zu prüfenden Aufnahmen und exportiert pegelangepasste Kopien. Die Originale werden nie verändert.</translation>
    </message>
    <message>
        <source>Licence: proprietary. © the Pelmora developers; all rights reserved.</source>
        <translation>Lizenz: proprietär. © die Pelmora-Entwickler; alle Rechte vorbehalten.</translation>
    </message>
    <message>
        <source>Saved reviews</source>
        <translation>Gespeicherte Prüfungen</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Öffnen</translation>
    </message>
    <message>
        <source>Open %1 in the file manager.</source>
        <translation>%1 im Dateimanager öffnen.</translation>
    </message>
    <message>
        <source>Cannot make copies</source>
        <translation>Kopien können nicht erstellt werden</translation>
    </message>
    <message numerus="yes">
        <source>Making 16-bit copies of %1 recording(s)…</source>
        <translation>
            <numerusform>16-Bit-Kopie von %1 Aufnahme wird erstellt…</numerusform>
            <numerusform>16-Bit-Kopien von %1 Aufnahmen werden erstellt…</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 copy(s)</source>
        <translation>
            <numerusform>%1 Kopie</numerusform>
            <numerusform>%1 Kopien</numerusform>
        </translation>
    </message>
    <message>
        <source>Stopped · %1 · %2 already there · %3</source>
        <translation>Angehalten · %1 · %2 schon vorhanden · %3</translation>
    </message>
    <message>
        <source>Copies made · %1 · %2 already there · %3</source>
        <translation>Kopien erstellt · %1 · %2 schon vorhanden · %3</translation>
    </message>
    <message numerus="yes">
        <source>%1 16-bit copy(s)</source>
        <translation>
            <numerusform>%1 16-Bit-Kopie</numerusform>
            <numerusform>%1 16-Bit-Kopien</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 made in “%2”; %3 already there was kept. The originals were only read.</source>
        <translation>
            <numerusform>%1 in „%2“ erstellt; %3 schon vorhandene wurde behalten. Die Originale wurden nur gelesen.</numerusform>
            <numerusform>%1 in „%2“ erstellt; %3 schon vorhandene wurden behalten. Die Originale wurden nur gelesen.</numerusform>
        </translation>
    </message>
    <message>
        <source>%1 made in “%2”. The originals were only read.</source>
        <translation>%1 in „%2“ erstellt. Die Originale wurden nur gelesen.</translation>
    </message>
    <message>
        <source>%1 Stopped by user: the files not yet started were left out.</source>
        <translation>%1 Vom Benutzer angehalten: Die noch nicht begonnenen Dateien wurden ausgelassen.</translation>
    </message>
    <message>
        <source>Copies made with errors</source>
        <translation>Kopien mit Fehlern erstellt</translation>
    </message>
    <message>
        <source>Copies made</source>
        <translation>Kopien erstellt</translation>
    </message>
    <message>
        <source>%1 is not a lock file</source>
        <translation>%1 ist keine Sperrdatei</translation>
    </message>
    <message>
        <source>Pelmora on “%1” (process %2)</source>
        <translation>Pelmora auf „%1“ (Prozess %2)</translation>
    </message>
    <message>
        <source>a lock file that names no owner</source>
        <translation>eine Sperrdatei ohne Besitzer</translation>
    </message>
    <message>
        <source>This folder&apos;s review is locked by %1, which this computer cannot check. Take the lock over only if no Pelmora window there has this folder open: two windows saving one review lose each other&apos;s work. Otherwise review work in this window is not saved.</source>
        <translation>Die Prüfung dieses Ordners ist gesperrt durch %1, was dieser Computer nicht prüfen kann. Übernehmen Sie die Sperre nur, wenn dort kein Pelmora-Fenster diesen Ordner geöffnet hat: Zwei Fenster, die eine Prüfung speichern, verlieren gegenseitig ihre Arbeit. Sonst wird die Prüfarbeit in diesem Fenster nicht gespeichert.</translation>
    </message>
    <message>
        <source>Review locked elsewhere</source>
        <translation>Prüfung anderswo gesperrt</translation>
    </message>
    <message>
        <source>The review lock held by %1 was taken over.</source>
        <translation>Die Prüfsperre von %1 wurde übernommen.</translation>
    </message>
    <message>
        <source>threshold %1 · margin %2 ms · whole words on</source>
        <translation>Schwelle %1 · Rand %2 ms · ganze Wörter an</translation>
    </message>
    <message>
        <source>threshold %1 · margin %2 ms · whole words off</source>
        <translation>Schwelle %1 · Rand %2 ms · ganze Wörter aus</translation>
    </message>
    <message>
        <source>Room tone %1 dB quieter than this recording&apos;s own</source>
        <translation>Raumton %1 dB leiser als der eigene dieser Aufnahme</translation>
    </message>
    <message>
        <source>Room tone %1 dB louder than this recording&apos;s own</source>
        <translation>Raumton %1 dB lauter als der eigene dieser Aufnahme</translation>
    </message>
    <message numerus="yes">
        <source>%1 more in %2 in the output folder.</source>
        <translation>
            <numerusform>%1 weiterer Eintrag in %2 im Ausgabeordner.</numerusform>
            <numerusform>%1 weitere Einträge in %2 im Ausgabeordner.</numerusform>
        </translation>
    </message>
    <message>
        <source>The saved review could not be removed: another Pelmora window is saving this folder&apos;s review.</source>
        <translation>Die gespeicherte Prüfung konnte nicht entfernt werden: Ein anderes Pelmora-Fenster speichert die Prüfung dieses Ordners.</translation>
    </message>
    <message>
        <source>Analyze</source>
        <translation>Analysieren</translation>
    </message>
    <message>
        <source>Review work in this window was not saved: another Pelmora window is saving this folder&apos;s review. Analyze another folder anyway?</source>
        <translation>Die Prüfarbeit in diesem Fenster wurde nicht gespeichert: Ein anderes Pelmora-Fenster speichert die Prüfung dieses Ordners. Trotzdem einen anderen Ordner analysieren?</translation>
    </message>
</context>
<context>
    <name>pelmora::Core</name>
    <message>
        <source>Isolated sound excluded outside the sentence; check the boundaries.</source>
        <translation>Vereinzeltes Geräusch außerhalb des Satzes ausgeschlossen; die Grenzen prüfen.</translation>
    </message>
    <message>
        <source>Negative margin limited because the detected sentence is too short; check the selection.</source>
        <translation>Negativer Rand begrenzt, weil der erkannte Satz zu kurz ist; die Auswahl prüfen.</translation>
    </message>
    <message>
        <source>Opening sound excluded before the sentence; check for quiet speech.</source>
        <translation>Geräusch am Anfang vor dem Satz ausgeschlossen; auf leise Sprache prüfen.</translation>
    </message>
    <message>
        <source>Closing sound excluded after the sentence; check the ending.</source>
        <translation>Geräusch am Ende nach dem Satz ausgeschlossen; das Ende prüfen.</translation>
    </message>
    <message>
        <source>Little surrounding silence; check both sentence boundaries.</source>
        <translation>Wenig umgebende Stille; beide Satzgrenzen prüfen.</translation>
    </message>
    <message>
        <source>Activity touches a recording edge; speech may be cut off.</source>
        <translation>Aktivität berührt einen Rand der Aufnahme; Sprache ist vielleicht abgeschnitten.</translation>
    </message>
    <message>
        <source>Very short detected region; confirm it is speech.</source>
        <translation>Sehr kurzer erkannter Bereich; bestätigen, dass es Sprache ist.</translation>
    </message>
    <message>
        <source>Separated sound regions remain; check for pauses or extra noises.</source>
        <translation>Getrennte Klangbereiche bleiben; auf Pausen oder zusätzliche Geräusche prüfen.</translation>
    </message>
    <message>
        <source>Speech and background levels are close; check detection.</source>
        <translation>Sprach- und Hintergrundpegel liegen nah beieinander; die Erkennung prüfen.</translation>
    </message>
    <message>
        <source>No reliable sentence detected; copied unchanged. Please check.</source>
        <translation>Kein verlässlicher Satz erkannt; unverändert kopiert. Bitte prüfen.</translation>
    </message>
    <message>
        <source>Sentence margin must be between -300 and +300 ms.</source>
        <translation>Der Satzrand muss zwischen -300 und +300 ms liegen.</translation>
    </message>
    <message>
        <source>The recording has no valid format.</source>
        <translation>Die Aufnahme hat kein gültiges Format.</translation>
    </message>
    <message>
        <source>Empty recording.</source>
        <translation>Leere Aufnahme.</translation>
    </message>
    <message>
        <source>Recording changed since analysis; analyze again.</source>
        <translation>Die Aufnahme hat sich seit der Analyse geändert; erneut analysieren.</translation>
    </message>
    <message>
        <source>The source folder changed. Analyze it before exporting.</source>
        <translation>Der Quellordner hat sich geändert. Vor dem Export analysieren.</translation>
    </message>
    <message>
        <source>The output folder must be directly inside the source folder.</source>
        <translation>Der Ausgabeordner muss direkt im Quellordner liegen.</translation>
    </message>
    <message>
        <source>The output folder was moved or replaced during the export; export again.</source>
        <translation>Der Ausgabeordner wurde während des Exports verschoben oder ersetzt; erneut exportieren.</translation>
    </message>
    <message>
        <source>The file name is not valid UTF-8; rename the file to read it.</source>
        <translation>Der Dateiname ist kein gültiges UTF-8; die Datei umbenennen, um sie zu lesen.</translation>
    </message>
    <message>
        <source>Cannot open the recording; check that it exists and is readable.</source>
        <translation>Die Aufnahme kann nicht geöffnet werden; prüfen, ob sie existiert und lesbar ist.</translation>
    </message>
    <message>
        <source>The recording is not a regular file; it was not read.</source>
        <translation>Die Aufnahme ist keine reguläre Datei; sie wurde nicht gelesen.</translation>
    </message>
    <message>
        <source>Cannot replace the file.</source>
        <translation>Die Datei kann nicht ersetzt werden.</translation>
    </message>
    <message>
        <source>The folder is a link.</source>
        <translation>Der Ordner ist eine Verknüpfung.</translation>
    </message>
    <message>
        <source>The folder does not exist.</source>
        <translation>Der Ordner existiert nicht.</translation>
    </message>
    <message>
        <source>Choose a valid source folder.</source>
        <translation>Einen gültigen Quellordner wählen.</translation>
    </message>
    <message>
        <source>No WAV files found directly in this folder.</source>
        <translation>Direkt in diesem Ordner wurden keine WAV-Dateien gefunden.</translation>
    </message>
    <message>
        <source>Invalid sentence boundaries.</source>
        <translation>Ungültige Satzgrenzen.</translation>
    </message>
    <message>
        <source>No reliable sentence detected.</source>
        <translation>Kein verlässlicher Satz erkannt.</translation>
    </message>
    <message>
        <source>Sentence peak is below 1,000; check the recording.</source>
        <translation>Die Satzspitze liegt unter 1,000; die Aufnahme prüfen.</translation>
    </message>
    <message>
        <source>Recording reaches the 16-bit limit; possible clipping.</source>
        <translation>Die Aufnahme erreicht die 16-Bit-Grenze; mögliche Übersteuerung.</translation>
    </message>
    <message>
        <source>Choose the left or right silence region.</source>
        <translation>Den linken oder rechten Stillebereich wählen.</translation>
    </message>
    <message>
        <source>Recording changed. Analyze the folder again.</source>
        <translation>Die Aufnahme hat sich geändert. Den Ordner erneut analysieren.</translation>
    </message>
    <message>
        <source>There is no audio outside this sentence boundary to replace.</source>
        <translation>Außerhalb dieser Satzgrenze gibt es kein Audio zum Ersetzen.</translation>
    </message>
    <message>
        <source>Invalid silence region.</source>
        <translation>Ungültiger Stillebereich.</translation>
    </message>
    <message>
        <source>Recording or sentence boundaries changed. Reset silence and choose it again.</source>
        <translation>Aufnahme oder Satzgrenzen haben sich geändert. Stille zurücksetzen und neu wählen.</translation>
    </message>
    <message>
        <source>Donor must be one complete, continuous section of at least 1 second with matching channels.</source>
        <translation>Der Spender muss ein vollständiger, zusammenhängender Abschnitt von mindestens 1 Sekunde mit passenden Kanälen sein.</translation>
    </message>
    <message>
        <source>Sentence selection is outside this recording; analyze again.</source>
        <translation>Die Satzauswahl liegt außerhalb dieser Aufnahme; erneut analysieren.</translation>
    </message>
    <message>
        <source>The WAV file’s extensible format description is incomplete.</source>
        <translation>Die erweiterte Formatbeschreibung der WAV-Datei ist unvollständig.</translation>
    </message>
    <message>
        <source>Unsupported WAV encoding; only uncompressed PCM can be read.</source>
        <translation>Nicht unterstützte WAV-Kodierung; nur unkomprimiertes PCM kann gelesen werden.</translation>
    </message>
    <message>
        <source>The file is not a RIFF/WAVE recording.</source>
        <translation>Die Datei ist keine RIFF/WAVE-Aufnahme.</translation>
    </message>
    <message>
        <source>Cannot read the recording.</source>
        <translation>Die Aufnahme kann nicht gelesen werden.</translation>
    </message>
    <message>
        <source>The WAV file has no format chunk.</source>
        <translation>Die WAV-Datei hat keinen Format-Chunk.</translation>
    </message>
    <message>
        <source>The WAV file has no data chunk.</source>
        <translation>Die WAV-Datei hat keinen Daten-Chunk.</translation>
    </message>
    <message>
        <source>The WAV file ends inside a chunk header.</source>
        <translation>Die WAV-Datei endet mitten in einem Chunk-Kopf.</translation>
    </message>
    <message>
        <source>The WAV file’s format chunk is too short.</source>
        <translation>Der Format-Chunk der WAV-Datei ist zu kurz.</translation>
    </message>
    <message>
        <source>The WAV file ends inside its format chunk.</source>
        <translation>Die WAV-Datei endet mitten in ihrem Format-Chunk.</translation>
    </message>
    <message>
        <source>Requires uncompressed 16-bit PCM WAV; file was not converted.</source>
        <translation>Erfordert unkomprimiertes 16-Bit-PCM-WAV; die Datei wurde nicht umgewandelt.</translation>
    </message>
    <message>
        <source>The WAV file declares no audio channels.</source>
        <translation>Die WAV-Datei gibt keine Audiokanäle an.</translation>
    </message>
    <message>
        <source>The WAV file declares an invalid sample rate.</source>
        <translation>Die WAV-Datei gibt eine ungültige Abtastrate an.</translation>
    </message>
    <message>
        <source>The WAV file declares a sample rate below 1,000 Hz, too low for a speech recording.</source>
        <translation>Die WAV-Datei gibt eine Abtastrate unter 1,000 Hz an, zu niedrig für eine Sprachaufnahme.</translation>
    </message>
    <message>
        <source>Incomplete WAV data.</source>
        <translation>Unvollständige WAV-Daten.</translation>
    </message>
    <message>
        <source>That recording &quot;%1&quot; doesn’t reach 1000 sample volume, please check.</source>
        <translation>Die Aufnahme „%1“ erreicht keinen Pegel von 1000, bitte prüfen.</translation>
    </message>
    <message>
        <source>Stopped by user. Only completed recordings were exported.</source>
        <translation>Vom Benutzer angehalten. Nur fertige Aufnahmen wurden exportiert.</translation>
    </message>
    <message>
        <source>The file declares no channels or no sample rate.</source>
        <translation>Die Datei gibt keine Kanäle oder keine Abtastrate an.</translation>
    </message>
    <message>
        <source>The copy would pass the 4 GB a WAV file can hold; convert it in parts.</source>
        <translation>Die Kopie würde die 4 GB überschreiten, die eine WAV-Datei fassen kann; wandeln Sie sie in Teilen um.</translation>
    </message>
    <message>
        <source>Stopped by user.</source>
        <translation>Vom Benutzer angehalten.</translation>
    </message>
    <message>
        <source>Choose a folder for the copies.</source>
        <translation>Wählen Sie einen Ordner für die Kopien.</translation>
    </message>
    <message>
        <source>The copies cannot go into the source folder; choose another folder so that the originals stay as they are.</source>
        <translation>Die Kopien können nicht in den Quellordner; wählen Sie einen anderen Ordner, damit die Originale bleiben, wie sie sind.</translation>
    </message>
    <message>
        <source>No audio files found directly in this folder.</source>
        <translation>Direkt in diesem Ordner wurden keine Audiodateien gefunden.</translation>
    </message>
    <message>
        <source>Another conversion is writing to this folder. Wait for it to finish.</source>
        <translation>Eine andere Umwandlung schreibt in diesen Ordner. Warten Sie, bis sie fertig ist.</translation>
    </message>
    <message>
        <source>Cannot move the file.</source>
        <translation>Die Datei kann nicht verschoben werden.</translation>
    </message>
    <message>
        <source>Cannot name the file.</source>
        <translation>Die Datei kann nicht benannt werden.</translation>
    </message>
    <message>
        <source>No samples outside the selected sentence.</source>
        <translation>Keine Samples außerhalb des ausgewählten Satzes.</translation>
    </message>
    <message>
        <source>The file is an RF64 WAV (the form of WAV for files past 4 GB), which Pelmora does not read directly; make 16-bit copies of the folder (Make 16-bit copies… or pelmora-batch convert) to work on it.</source>
        <translation>Die Datei ist ein RF64-WAV (die WAV-Form für Dateien über 4 GB), das Pelmora nicht direkt liest; erstellen Sie 16-Bit-Kopien des Ordners (16-Bit-Kopien erstellen… oder pelmora-batch convert), um damit zu arbeiten.</translation>
    </message>
    <message>
        <source>Output must be a separate copy, not the original recording.</source>
        <translation>Die Ausgabe muss eine eigene Kopie sein, nicht die Originalaufnahme.</translation>
    </message>
    <message>
        <source>at %1 Hz the copy would pass full scale between its samples; it was lowered by %2 dB to fit.</source>
        <translation>bei %1 Hz würde die Kopie zwischen ihren Samples die Vollaussteuerung überschreiten; sie wurde um %2 dB passend abgesenkt.</translation>
    </message>
</context>
<context>
    <name>pelmora::Gui</name>
    <message>
        <source>Recording not found</source>
        <translation>Aufnahme nicht gefunden</translation>
    </message>
    <message>
        <source>Locate Adobe Audition.app</source>
        <translation>Adobe Audition.app suchen</translation>
    </message>
    <message>
        <source>Locate Adobe Audition.exe</source>
        <translation>Adobe Audition.exe suchen</translation>
    </message>
    <message>
        <source>Adobe Audition (Adobe Audition.exe);;Applications (*.exe)</source>
        <translation>Adobe Audition (Adobe Audition.exe);;Programme (*.exe)</translation>
    </message>
    <message>
        <source>Cannot open Adobe Audition</source>
        <translation>Adobe Audition kann nicht geöffnet werden</translation>
    </message>
    <message>
        <source>Open this source recording in Adobe Audition. Reanalyze after saving changes there.</source>
        <translation>Diese Quellaufnahme in Adobe Audition öffnen. Nach dem Speichern der Änderungen dort neu analysieren.</translation>
    </message>
    <message>
        <source>%1 • Pelmora</source>
        <translation>%1 • Pelmora</translation>
    </message>
    <message>
        <source>PELMORA  /  AUDIO EDITOR</source>
        <translation>PELMORA  /  AUDIO-EDITOR</translation>
    </message>
    <message>
        <source>Edits are saved for export · F11 full screen · Esc returns to window</source>
        <translation>Änderungen werden für den Export gespeichert · F11 Vollbild · Esc zurück zum Fenster</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Fertig</translation>
    </message>
    <message>
        <source>Keep these edits for export and refresh the recording tile. Export copies writes the audio files.</source>
        <translation>Diese Änderungen für den Export behalten und die Kachel der Aufnahme auffrischen. „Kopien exportieren“ schreibt die Audiodateien.</translation>
    </message>
    <message>
        <source>Click or drag the overview to navigate the recording</source>
        <translation>Zum Bewegen in der Aufnahme auf die Übersicht klicken oder sie ziehen</translation>
    </message>
    <message>
        <source>Click to seek; Space to play/pause. Drag the background to pan. Scroll over the plot to zoom time; over the right scale to zoom vertically. Double-click the scale to reset.</source>
        <translation>Klicken zum Springen; Leertaste zum Abspielen/Pausieren. Hintergrund ziehen zum Verschieben. Über der Darstellung scrollen zoomt die Zeit, über der rechten Skala die Höhe. Doppelklick auf die Skala setzt zurück.</translation>
    </message>
    <message>
        <source>No reliable sentence detected. Drag both handles to choose a region for review.</source>
        <translation>Kein verlässlicher Satz erkannt. Beide Griffe ziehen, um einen Bereich zur Prüfung zu wählen.</translation>
    </message>
    <message>
        <source>Selected peak %1 → target %2–%3 on export. Silence edits, if chosen, are applied on export.</source>
        <translation>Gewählte Spitze %1 → Ziel %2–%3 beim Export. Gewählte Stille-Änderungen werden beim Export angewendet.</translation>
    </message>
    <message>
        <source>Selected peak %1 → reduce to a random %2–%3 on export.</source>
        <translation>Gewählte Spitze %1 → beim Export auf zufällige %2–%3 absenken.</translation>
    </message>
    <message>
        <source>Selected peak %1 is below 1,000. No boost; this recording will be flagged.</source>
        <translation>Gewählte Spitze %1 liegt unter 1,000. Keine Anhebung; diese Aufnahme wird markiert.</translation>
    </message>
    <message>
        <source>Selected peak %1. Volume kept under your rules.</source>
        <translation>Gewählte Spitze %1. Der Pegel bleibt nach Ihren Regeln.</translation>
    </message>
    <message>
        <source>Sentence selection</source>
        <translation>Satzauswahl</translation>
    </message>
    <message>
        <source>▶ Play</source>
        <translation>▶ Abspielen</translation>
    </message>
    <message>
        <source>Play / pause (Space). Click the waveform to seek. Preview includes silence edits; volume boost is applied on export.</source>
        <translation>Abspielen / Pause (Leertaste). Zum Springen in die Wellenform klicken. Die Vorschau enthält Stille-Änderungen; die Anhebung wird beim Export angewendet.</translation>
    </message>
    <message>
        <source>Fit</source>
        <translation>Einpassen</translation>
    </message>
    <message>
        <source>Selection</source>
        <translation>Auswahl</translation>
    </message>
    <message>
        <source>Full screen</source>
        <translation>Vollbild</translation>
    </message>
    <message>
        <source>Silence</source>
        <translation>Stille</translation>
    </message>
    <message>
        <source>Waveform</source>
        <translation>Wellenform</translation>
    </message>
    <message>
        <source>Spectral frequency</source>
        <translation>Spektralfrequenz</translation>
    </message>
    <message>
        <source>Reset silence</source>
        <translation>Stille zurücksetzen</translation>
    </message>
    <message>
        <source>Undo</source>
        <translation>Rückgängig</translation>
    </message>
    <message>
        <source>Before IN</source>
        <translation>Vor IN</translation>
    </message>
    <message>
        <source>After OUT</source>
        <translation>Nach OUT</translation>
    </message>
    <message>
        <source>Confirm selection</source>
        <translation>Auswahl bestätigen</translation>
    </message>
    <message>
        <source>Drag the IN and OUT handles to choose the sentence.</source>
        <translation>Die Griffe IN und OUT ziehen, um den Satz zu wählen.</translation>
    </message>
    <message>
        <source>Scroll to zoom · drag the background to pan · overview to navigate</source>
        <translation>Scrollen zum Zoomen · Hintergrund ziehen zum Verschieben · Übersicht zum Navigieren</translation>
    </message>
    <message>
        <source>Loading %1 of audio…</source>
        <translation>%1 Audio wird geladen…</translation>
    </message>
    <message>
        <source>The recording could not be read.</source>
        <translation>Die Aufnahme konnte nicht gelesen werden.</translation>
    </message>
    <message>
        <source>%1 could not be read. Choose another recording.</source>
        <translation>%1 konnte nicht gelesen werden. Eine andere Aufnahme wählen.</translation>
    </message>
    <message>
        <source>This recording could not be read.</source>
        <translation>Diese Aufnahme konnte nicht gelesen werden.</translation>
    </message>
    <message>
        <source>Select a recording to inspect it.</source>
        <translation>Eine Aufnahme wählen, um sie anzusehen.</translation>
    </message>
    <message>
        <source>Needs review · %1</source>
        <translation>Zu prüfen · %1</translation>
    </message>
    <message numerus="yes">
        <source>%1 (+%2 more; hover for details)</source>
        <translation>
            <numerusform>%1 (+%2 weiterer; für Details darauf zeigen)</numerusform>
            <numerusform>%1 (+%2 weitere; für Details darauf zeigen)</numerusform>
        </translation>
    </message>
    <message>
        <source>Exit full screen</source>
        <translation>Vollbild beenden</translation>
    </message>
    <message>
        <source>Nothing to confirm: select a recording first.</source>
        <translation>Nichts zu bestätigen: zuerst eine Aufnahme wählen.</translation>
    </message>
    <message>
        <source>Nothing to confirm yet: the recording is still loading.</source>
        <translation>Noch nichts zu bestätigen: die Aufnahme wird noch geladen.</translation>
    </message>
    <message>
        <source>Nothing to confirm yet: wait until the current change is shown.</source>
        <translation>Noch nichts zu bestätigen: warten, bis die aktuelle Änderung angezeigt wird.</translation>
    </message>
    <message>
        <source>Nothing to confirm: low volume stays flagged until the level changes.</source>
        <translation>Nichts zu bestätigen: geringer Pegel bleibt markiert, bis sich der Pegel ändert.</translation>
    </message>
    <message>
        <source>Nothing to confirm: clipping stays flagged until the level changes.</source>
        <translation>Nichts zu bestätigen: Übersteuerung bleibt markiert, bis sich der Pegel ändert.</translation>
    </message>
    <message>
        <source>Nothing to confirm: these sentence boundaries need no review.</source>
        <translation>Nichts zu bestätigen: diese Satzgrenzen brauchen keine Prüfung.</translation>
    </message>
    <message>
        <source>The boundaries cannot move now.</source>
        <translation>Die Grenzen können jetzt nicht verschoben werden.</translation>
    </message>
    <message>
        <source>Play or click the recording first to place the playhead.</source>
        <translation>Zuerst abspielen oder in die Aufnahme klicken, um den Abspielkopf zu setzen.</translation>
    </message>
    <message>
        <source>IN must stay before OUT: the playhead is at or after OUT.</source>
        <translation>IN muss vor OUT bleiben: der Abspielkopf steht auf oder nach OUT.</translation>
    </message>
    <message>
        <source>OUT must stay after IN: the playhead is at or before IN.</source>
        <translation>OUT muss nach IN bleiben: der Abspielkopf steht auf oder vor IN.</translation>
    </message>
    <message>
        <source>IN  %1s     OUT  %2s     ·     %3s selected</source>
        <translation>IN  %1 s     OUT  %2 s     ·     %3 s gewählt</translation>
    </message>
    <message>
        <source>%1 Hz</source>
        <translation>%1 Hz</translation>
    </message>
    <message>
        <source>±%1 samples</source>
        <translation>±%1 Samples</translation>
    </message>
    <message>
        <source>Time %1× · %2</source>
        <translation>Zeit %1× · %2</translation>
    </message>
    <message>
        <source>Before IN: %1</source>
        <translation>Vor IN: %1</translation>
    </message>
    <message>
        <source>After OUT: %1</source>
        <translation>Nach OUT: %1</translation>
    </message>
    <message>
        <source>Replace this side with one whole quiet section of at least 1 second from another recording. This side takes the donor’s duration. Originals stay safe.</source>
        <translation>Diese Seite durch einen ganzen ruhigen Abschnitt von mindestens 1 Sekunde aus einer anderen Aufnahme ersetzen. Diese Seite übernimmt die Dauer des Spenders. Originale bleiben sicher.</translation>
    </message>
    <message>
        <source>Silence ✓</source>
        <translation>Stille ✓</translation>
    </message>
    <message>
        <source>Preview replacement: %1
One whole section; this side takes the donor’s duration. Click for another donor. Reset silence restores both sides.</source>
        <translation>Vorschau der Ersetzung: %1
Ein ganzer Abschnitt; diese Seite übernimmt die Dauer des Spenders. Für einen anderen Spender klicken. „Stille zurücksetzen“ stellt beide Seiten wieder her.</translation>
    </message>
    <message>
        <source>Undo the last edit for this recording</source>
        <translation>Die letzte Änderung dieser Aufnahme rückgängig machen</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>Drag a handle to adjust the sentence. Scroll to zoom. Drag the background to pan.</source>
        <translation>Einen Griff ziehen, um den Satz anzupassen. Scrollen zum Zoomen. Hintergrund ziehen zum Verschieben.</translation>
    </message>
    <message>
        <source>Select a recording to explore its waveform</source>
        <translation>Eine Aufnahme wählen, um ihre Wellenform zu erkunden</translation>
    </message>
    <message>
        <source>Hz</source>
        <translation>Hz</translation>
    </message>
    <message>
        <source>SAMPLES</source>
        <translation>SAMPLES</translation>
    </message>
    <message>
        <source>IN</source>
        <translation>IN</translation>
    </message>
    <message>
        <source>OUT</source>
        <translation>OUT</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>Open waveform ↗</source>
        <translation>Wellenform öffnen ↗</translation>
    </message>
    <message>
        <source>recording peak</source>
        <translation>Aufnahmespitze</translation>
    </message>
    <message>
        <source>AVG: %1</source>
        <translation>MITTEL: %1</translation>
    </message>
    <message>
        <source>Recording peak: %1</source>
        <translation>Aufnahmespitze: %1</translation>
    </message>
    <message>
        <source>Scanning…</source>
        <translation>Wird gemessen…</translation>
    </message>
    <message>
        <source>%1 (edited preview; original file: %2)</source>
        <translation>%1 (bearbeitete Vorschau; Originaldatei: %2)</translation>
    </message>
    <message>
        <source>%1 peak · AVG: %2</source>
        <translation>%1 Spitze · MITTEL: %2</translation>
    </message>
    <message>
        <source>Not available</source>
        <translation>Nicht verfügbar</translation>
    </message>
    <message>
        <source>Outside-sentence noise: %1</source>
        <translation>Geräusch außerhalb des Satzes: %1</translation>
    </message>
    <message>
        <source>Click to open waveform editor.</source>
        <translation>Klicken, um den Wellenform-Editor zu öffnen.</translation>
    </message>
    <message>
        <source>The large tile measures the full current recording. Blue: above 23,000. Export reduces a selected sentence above 23,000 to a random peak from 15,000 to 23,000. A loud spike outside the sentence can also make a tile blue; only the selected sentence is adjusted. Green: 5,000–23,000; yellow: 4,000–4,999; red: 1,000–3,999; purple: below 1,000. Click a tile to edit; click the blue legend to filter.</source>
        <translation>Die große Kachel misst die ganze aktuelle Aufnahme. Blau: über 23,000. Der Export senkt einen gewählten Satz über 23,000 auf eine zufällige Spitze von 15,000 bis 23,000. Auch eine laute Spitze außerhalb des Satzes kann eine Kachel blau färben; angepasst wird nur der gewählte Satz. Grün: 5,000–23,000; gelb: 4,000–4,999; rot: 1,000–3,999; lila: unter 1,000. Zum Bearbeiten auf eine Kachel klicken; zum Filtern auf die blaue Legende klicken.</translation>
    </message>
    <message>
        <source>The small tile excludes the selected sentence. Peak and AVG ignore isolated sudden spikes shorter than 80 ms relative to surrounding noise. Longer or closely repeated activity is retained. This does not remove clicks from audio. AVG means average peak excursion in 10 ms slices: take the largest absolute sample across channels in each slice, then average by duration across both sides. It describes typical waveform height, not RMS or mean absolute sample amplitude. Silence replacements are included. Hover over a tile for raw peak and ignored-click count. Colors: purple 0–9; green 10–239; yellow 240–300; red &gt;300. A dash means no outside samples or no reliable sentence selection.</source>
        <translation>Die kleine Kachel lässt den gewählten Satz aus. Spitze und MITTEL ignorieren vereinzelte plötzliche Spitzen unter 80 ms gegenüber dem umgebenden Geräusch. Längere oder dicht wiederholte Aktivität bleibt erhalten. Klicks werden dabei nicht aus dem Audio entfernt. MITTEL ist der mittlere Spitzenausschlag in 10-ms-Abschnitten: in jedem Abschnitt der größte Betrag über alle Kanäle, dann nach Dauer über beide Seiten gemittelt. Er beschreibt die typische Höhe der Wellenform, nicht RMS oder mittlere absolute Amplitude. Stille-Ersetzungen sind enthalten. Für die Rohspitze und die Zahl ignorierter Klicks über eine Kachel fahren. Farben: lila 0–9; grün 10–239; gelb 240–300; rot &gt;300. Ein Strich bedeutet: keine Samples außerhalb oder keine verlässliche Satzauswahl.</translation>
    </message>
    <message>
        <source>Volume library • Pelmora</source>
        <translation>Pegelbibliothek • Pelmora</translation>
    </message>
    <message>
        <source>No recording matches</source>
        <translation>Keine Aufnahme passt</translation>
    </message>
    <message>
        <source>Stop scan</source>
        <translation>Messung anhalten</translation>
    </message>
    <message>
        <source>VOLUME LIBRARY</source>
        <translation>PEGELBIBLIOTHEK</translation>
    </message>
    <message>
        <source>Every recording, at a glance.</source>
        <translation>Jede Aufnahme auf einen Blick.</translation>
    </message>
    <message>
        <source>Find a recording…</source>
        <translation>Aufnahme suchen…</translation>
    </message>
    <message>
        <source>Recording peak · current audio</source>
        <translation>Aufnahmespitze · aktuelles Audio</translation>
    </message>
    <message>
        <source>Noise peak · outside IN / OUT ⓘ</source>
        <translation>Geräuschspitze · außerhalb IN / OUT ⓘ</translation>
    </message>
    <message>
        <source>Scanning</source>
        <translation>Messung läuft</translation>
    </message>
    <message>
        <source>Stopped</source>
        <translation>Angehalten</translation>
    </message>
    <message>
        <source>Complete</source>
        <translation>Fertig</translation>
    </message>
    <message>
        <source>Blue %1</source>
        <translation>Blau %1</translation>
    </message>
    <message>
        <source>Green %1</source>
        <translation>Grün %1</translation>
    </message>
    <message>
        <source>Yellow %1</source>
        <translation>Gelb %1</translation>
    </message>
    <message>
        <source>Red %1</source>
        <translation>Rot %1</translation>
    </message>
    <message>
        <source>Purple %1</source>
        <translation>Lila %1</translation>
    </message>
    <message>
        <source>Error %1</source>
        <translation>Fehler %1</translation>
    </message>
    <message>
        <source>Cannot play audio. Check your speakers or headphones.</source>
        <translation>Audio kann nicht abgespielt werden. Lautsprecher oder Kopfhörer prüfen.</translation>
    </message>
    <message>
        <source>No audio output device is available.</source>
        <translation>Kein Audioausgabegerät verfügbar.</translation>
    </message>
    <message>
        <source>This audio device does not support the recording sample rate/channel count.</source>
        <translation>Dieses Audiogerät unterstützt die Abtastrate oder Kanalzahl der Aufnahme nicht.</translation>
    </message>
    <message>
        <source>The audio output device could not start.</source>
        <translation>Das Audioausgabegerät konnte nicht starten.</translation>
    </message>
    <message>
        <source>Audio output failed.</source>
        <translation>Die Audioausgabe ist fehlgeschlagen.</translation>
    </message>
    <message>
        <source>Windows audio error %1</source>
        <translation>Windows-Audiofehler %1</translation>
    </message>
    <message>
        <source>The Windows audio library (winmm.dll) could not be loaded.</source>
        <translation>Die Windows-Audiobibliothek (winmm.dll) konnte nicht geladen werden.</translation>
    </message>
    <message>
        <source>This recording is too long to play through Windows audio.</source>
        <translation>Diese Aufnahme ist zu lang für die Wiedergabe über Windows-Audio.</translation>
    </message>
    <message>
        <source>The audio device cannot report its playback position.</source>
        <translation>Das Audiogerät kann seine Wiedergabeposition nicht melden.</translation>
    </message>
    <message>
        <source>Silence before IN</source>
        <translation>Stille vor IN</translation>
    </message>
    <message>
        <source>Silence after OUT</source>
        <translation>Stille nach OUT</translation>
    </message>
    <message>
        <source>Undo edit</source>
        <translation>Änderung rückgängig</translation>
    </message>
    <message>
        <source>Previous recording</source>
        <translation>Vorherige Aufnahme</translation>
    </message>
    <message>
        <source>Next recording</source>
        <translation>Nächste Aufnahme</translation>
    </message>
    <message>
        <source>Nudge IN earlier</source>
        <translation>IN früher setzen</translation>
    </message>
    <message>
        <source>Nudge IN later</source>
        <translation>IN später setzen</translation>
    </message>
    <message>
        <source>Nudge OUT earlier</source>
        <translation>OUT früher setzen</translation>
    </message>
    <message>
        <source>Nudge OUT later</source>
        <translation>OUT später setzen</translation>
    </message>
    <message>
        <source>Set IN at playhead</source>
        <translation>IN am Abspielkopf setzen</translation>
    </message>
    <message>
        <source>Set OUT at playhead</source>
        <translation>OUT am Abspielkopf setzen</translation>
    </message>
    <message>
        <source>Play selection</source>
        <translation>Auswahl abspielen</translation>
    </message>
    <message>
        <source>Zoom to selection</source>
        <translation>Auf Auswahl zoomen</translation>
    </message>
    <message>
        <source>Choose a different key for each action, or clear the duplicate.</source>
        <translation>Für jede Aktion eine andere Taste wählen oder die doppelte löschen.</translation>
    </message>
    <message>
        <source>Cannot save the settings; check that the settings file can be written.</source>
        <translation>Die Einstellungen können nicht gespeichert werden; prüfen, ob die Einstellungsdatei beschreibbar ist.</translation>
    </message>
    <message>
        <source>Escape</source>
        <translation>Esc</translation>
    </message>
    <message>
        <source>%1 is taken: it plays and pauses in every window. Choose another key.</source>
        <translation>%1 ist belegt: die Taste spielt ab und pausiert in jedem Fenster. Eine andere Taste wählen.</translation>
    </message>
    <message>
        <source>%1 is taken: it closes the editor and leaves full screen. Choose another key.</source>
        <translation>%1 ist belegt: die Taste schließt den Editor und beendet das Vollbild. Eine andere Taste wählen.</translation>
    </message>
    <message>
        <source>%1 is taken: it switches full screen. Choose another key.</source>
        <translation>%1 ist belegt: die Taste schaltet das Vollbild um. Eine andere Taste wählen.</translation>
    </message>
    <message>
        <source>%1 is taken: it moves the keyboard focus. Choose another key.</source>
        <translation>%1 ist belegt: die Taste bewegt den Tastaturfokus. Eine andere Taste wählen.</translation>
    </message>
    <message>
        <source>%1 is taken: it moves between recordings. Choose another key.</source>
        <translation>%1 ist belegt: die Taste wechselt zwischen Aufnahmen. Eine andere Taste wählen.</translation>
    </message>
    <message>
        <source>Click, then press the key or key combination you want. Use Clear to remove it.</source>
        <translation>Klicken, dann die gewünschte Taste oder Tastenkombination drücken. Mit „Löschen“ entfernen.</translation>
    </message>
    <message>
        <source>Press a key…</source>
        <translation>Taste drücken…</translation>
    </message>
    <message>
        <source>↑ Up</source>
        <translation>↑ Hoch</translation>
    </message>
    <message>
        <source>↓ Down</source>
        <translation>↓ Runter</translation>
    </message>
    <message>
        <source>Unassigned</source>
        <translation>Nicht belegt</translation>
    </message>
    <message>
        <source>Open the preceding recording. Default: Arrow Up.</source>
        <translation>Die vorherige Aufnahme öffnen. Standard: Pfeil hoch.</translation>
    </message>
    <message>
        <source>Open the following recording. Default: Arrow Down.</source>
        <translation>Die folgende Aufnahme öffnen. Standard: Pfeil runter.</translation>
    </message>
    <message>
        <source>Replace the silence before the sentence.</source>
        <translation>Die Stille vor dem Satz ersetzen.</translation>
    </message>
    <message>
        <source>Replace the silence after the sentence.</source>
        <translation>Die Stille nach dem Satz ersetzen.</translation>
    </message>
    <message>
        <source>Restore the previous edit for this recording.</source>
        <translation>Die vorherige Änderung dieser Aufnahme wiederherstellen.</translation>
    </message>
    <message>
        <source>Confirm the selection of a flagged recording. Default: Return.</source>
        <translation>Die Auswahl einer markierten Aufnahme bestätigen. Standard: Eingabe.</translation>
    </message>
    <message>
        <source>Move IN 10 ms earlier; with Shift, 100 ms. Default: A.</source>
        <translation>IN 10 ms früher setzen; mit Umschalt 100 ms. Standard: A.</translation>
    </message>
    <message>
        <source>Move IN 10 ms later; with Shift, 100 ms. Default: S.</source>
        <translation>IN 10 ms später setzen; mit Umschalt 100 ms. Standard: S.</translation>
    </message>
    <message>
        <source>Move OUT 10 ms earlier; with Shift, 100 ms. Default: K.</source>
        <translation>OUT 10 ms früher setzen; mit Umschalt 100 ms. Standard: K.</translation>
    </message>
    <message>
        <source>Move OUT 10 ms later; with Shift, 100 ms. Default: L.</source>
        <translation>OUT 10 ms später setzen; mit Umschalt 100 ms. Standard: L.</translation>
    </message>
    <message>
        <source>Put IN where the playhead stands. Default: I.</source>
        <translation>IN an den Abspielkopf setzen. Standard: I.</translation>
    </message>
    <message>
        <source>Put OUT where the playhead stands. Default: O.</source>
        <translation>OUT an den Abspielkopf setzen. Standard: O.</translation>
    </message>
    <message>
        <source>Play from IN to OUT only. Default: P.</source>
        <translation>Nur von IN bis OUT abspielen. Standard: P.</translation>
    </message>
    <message>
        <source>Show the selection across the plot. Default: F.</source>
        <translation>Die Auswahl über die ganze Darstellung zeigen. Standard: F.</translation>
    </message>
    <message>
        <source>Settings · Pelmora</source>
        <translation>Einstellungen · Pelmora</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>Make Pelmora work your way.</source>
        <translation>Pelmora nach Ihren Wünschen einrichten.</translation>
    </message>
    <message>
        <source>Detection</source>
        <translation>Erkennung</translation>
    </message>
    <message>
        <source>Keyboard</source>
        <translation>Tastatur</translation>
    </message>
    <message>
        <source>Updates</source>
        <translation>Updates</translation>
    </message>
    <message>
        <source> ms</source>
        <translation> ms</translation>
    </message>
    <message>
        <source>Changes to detection apply on your next analysis.</source>
        <translation>Änderungen an der Erkennung gelten ab der nächsten Analyse.</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Save settings</source>
        <translation>Einstellungen speichern</translation>
    </message>
    <message>
        <source>Sentence detection</source>
        <translation>Satzerkennung</translation>
    </message>
    <message>
        <source>Set how speech is found and how much space surrounds it.</source>
        <translation>Festlegen, wie Sprache gefunden wird und wie viel Raum sie umgibt.</translation>
    </message>
    <message>
        <source>Noise threshold</source>
        <translation>Geräuschschwelle</translation>
    </message>
    <message>
        <source>Default: 3.00 × background noise</source>
        <translation>Standard: 3.00 × Hintergrundgeräusch</translation>
    </message>
    <message>
        <source>Higher values ignore more background noise. Lower values include quieter speech.</source>
        <translation>Höhere Werte ignorieren mehr Hintergrundgeräusch. Niedrigere Werte erfassen leisere Sprache.</translation>
    </message>
    <message>
        <source>Sentence margin</source>
        <translation>Satzrand</translation>
    </message>
    <message>
        <source>Added or removed on each side</source>
        <translation>Auf jeder Seite hinzugefügt oder entfernt</translation>
    </message>
    <message>
        <source>−300 ms · Trim</source>
        <translation>−300 ms · Kürzen</translation>
    </message>
    <message>
        <source>0 · Automatic</source>
        <translation>0 · Automatisch</translation>
    </message>
    <message>
        <source>+300 ms · Expand</source>
        <translation>+300 ms · Erweitern</translation>
    </message>
    <message>
        <source>0 ms uses automatic boundaries. Positive values expand the selection; negative values trim it.</source>
        <translation>0 ms verwendet automatische Grenzen. Positive Werte erweitern die Auswahl; negative Werte kürzen sie.</translation>
    </message>
    <message>
        <source>Automatic · 0 ms</source>
        <translation>Automatisch · 0 ms</translation>
    </message>
    <message>
        <source>Manual boundaries stay as selected. Recording length stays unchanged.</source>
        <translation>Manuelle Grenzen bleiben wie gewählt. Die Länge der Aufnahme bleibt unverändert.</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Sprache</translation>
    </message>
    <message>
        <source>Applies the next time Pelmora starts.</source>
        <translation>Gilt ab dem nächsten Start von Pelmora.</translation>
    </message>
    <message>
        <source>System</source>
        <translation>System</translation>
    </message>
    <message>
        <source>English</source>
        <translation>Englisch</translation>
    </message>
    <message>
        <source>Deutsch</source>
        <translation>Deutsch</translation>
    </message>
    <message>
        <source>Keyboard shortcuts</source>
        <translation>Tastenkürzel</translation>
    </message>
    <message>
        <source>Click a shortcut, then press the key or combination you want.</source>
        <translation>Auf ein Kürzel klicken, dann die gewünschte Taste oder Kombination drücken.</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Löschen</translation>
    </message>
    <message>
        <source>Restore default keys</source>
        <translation>Standardtasten wiederherstellen</translation>
    </message>
    <message>
        <source>Shortcuts work on the active recording in either editor. You can type normally in text fields.</source>
        <translation>Kürzel wirken auf die aktive Aufnahme in beiden Editoren. In Textfeldern können Sie normal tippen.</translation>
    </message>
    <message>
        <source>Sentence boundaries</source>
        <translation>Satzgrenzen</translation>
    </message>
    <message>
        <source>Adjust IN and OUT of the recording on screen without the mouse. Each change is one undo step, like a drag.</source>
        <translation>IN und OUT der angezeigten Aufnahme ohne Maus anpassen. Jede Änderung ist ein Rückgängig-Schritt, wie ein Ziehen.</translation>
    </message>
    <message>
        <source>

“%1” and “%2” both use %3.</source>
        <translation>

„%1“ und „%2“ verwenden beide %3.</translation>
    </message>
    <message>
        <source>Shortcut already assigned</source>
        <translation>Kürzel bereits vergeben</translation>
    </message>
    <message>
        <source>Settings not saved</source>
        <translation>Einstellungen nicht gespeichert</translation>
    </message>
    <message>
        <source>Installed version %1</source>
        <translation>Installierte Version %1</translation>
    </message>
    <message>
        <source>Checking for updates…</source>
        <translation>Suche nach Updates…</translation>
    </message>
    <message>
        <source>Downloading verified update…</source>
        <translation>Geprüftes Update wird heruntergeladen…</translation>
    </message>
    <message>
        <source>You are up to date · %1</source>
        <translation>Sie sind auf dem neuesten Stand · %1</translation>
    </message>
    <message>
        <source>Version %1 is available.</source>
        <translation>Version %1 ist verfügbar.</translation>
    </message>
    <message>
        <source>Update downloaded and verified. Export your edits, then open it from Settings → Updates.</source>
        <translation>Update heruntergeladen und geprüft. Ihre Änderungen exportieren, dann unter Einstellungen → Updates öffnen.</translation>
    </message>
    <message>
        <source>Could not update: %1</source>
        <translation>Update nicht möglich: %1</translation>
    </message>
    <message>
        <source>Update changed</source>
        <translation>Update verändert</translation>
    </message>
    <message>
        <source>The downloaded update no longer matches its checksum. Download it again.</source>
        <translation>Das heruntergeladene Update passt nicht mehr zu seiner Prüfsumme. Erneut herunterladen.</translation>
    </message>
    <message>
        <source>Application updates</source>
        <translation>Programm-Updates</translation>
    </message>
    <message>
        <source>Installed version %1 · %2</source>
        <translation>Installierte Version %1 · %2</translation>
    </message>
    <message>
        <source>Background updates</source>
        <translation>Updates im Hintergrund</translation>
    </message>
    <message>
        <source>Check for updates automatically</source>
        <translation>Automatisch nach Updates suchen</translation>
    </message>
    <message>
        <source>Check automatically</source>
        <translation>Automatisch suchen</translation>
    </message>
    <message>
        <source>Look for new versions when the app opens.</source>
        <translation>Beim Öffnen des Programms nach neuen Versionen suchen.</translation>
    </message>
    <message>
        <source>Download new versions automatically</source>
        <translation>Neue Versionen automatisch herunterladen</translation>
    </message>
    <message>
        <source>Download automatically</source>
        <translation>Automatisch herunterladen</translation>
    </message>
    <message>
        <source>Save available updates in the background.</source>
        <translation>Verfügbare Updates im Hintergrund speichern.</translation>
    </message>
    <message>
        <source>Update status</source>
        <translation>Update-Status</translation>
    </message>
    <message>
        <source>Check for updates</source>
        <translation>Nach Updates suchen</translation>
    </message>
    <message>
        <source>Download update</source>
        <translation>Update herunterladen</translation>
    </message>
    <message>
        <source>Open downloaded update</source>
        <translation>Heruntergeladenes Update öffnen</translation>
    </message>
    <message>
        <source>Downloads are verified and saved separately from your recordings. Export your edits before opening a new version.</source>
        <translation>Downloads werden geprüft und getrennt von Ihren Aufnahmen gespeichert. Exportieren Sie Ihre Änderungen, bevor Sie eine neue Version öffnen.</translation>
    </message>
    <message>
        <source>No room tone: select a recording first.</source>
        <translation>Kein Raumton: Wählen Sie zuerst eine Aufnahme.</translation>
    </message>
    <message>
        <source>No room tone yet: the recording is still loading.</source>
        <translation>Noch kein Raumton: Die Aufnahme wird noch geladen.</translation>
    </message>
    <message>
        <source>No room tone now: wait until the running job has ended.</source>
        <translation>Jetzt kein Raumton: Warten Sie, bis die laufende Aufgabe beendet ist.</translation>
    </message>
    <message>
        <source>Nothing to replace before IN: the sentence starts at the very beginning.</source>
        <translation>Vor IN gibt es nichts zu ersetzen: Der Satz beginnt ganz am Anfang.</translation>
    </message>
    <message>
        <source>Nothing to replace after OUT: the sentence runs to the very end.</source>
        <translation>Nach OUT gibt es nichts zu ersetzen: Der Satz reicht bis ganz zum Ende.</translation>
    </message>
    <message>
        <source>Export</source>
        <translation>Export</translation>
    </message>
    <message>
        <source>Choose what every exported copy holds. The defaults write each recording whole, at its own rate and channels.</source>
        <translation>Wählen Sie, was jede exportierte Kopie enthält. Die Vorgaben schreiben jede Aufnahme ganz, mit ihrer eigenen Rate und ihren eigenen Kanälen.</translation>
    </message>
    <message>
        <source>Default: %1</source>
        <translation>Vorgabe: %1</translation>
    </message>
    <message>
        <source>Whole recordings</source>
        <translation>Ganze Aufnahmen</translation>
    </message>
    <message>
        <source>Trimmed to the sentence</source>
        <translation>Auf den Satz gekürzt</translation>
    </message>
    <message>
        <source>Copies</source>
        <translation>Kopien</translation>
    </message>
    <message>
        <source>A trimmed copy holds the sentence from IN to OUT as reviewed. The sentence margin on the Detection page is the pause kept around the words; a 5 ms fade smooths each cut, never the recording’s own first or last frame.</source>
        <translation>Eine gekürzte Kopie enthält den Satz von IN bis OUT, wie geprüft. Der Satzrand auf der Seite Erkennung ist die Pause, die um die Wörter bleibt; eine Blende von 5 ms glättet jeden Schnitt, nie das erste oder letzte Frame der Aufnahme selbst.</translation>
    </message>
    <message>
        <source>Same as the recording</source>
        <translation>Wie die Aufnahme</translation>
    </message>
    <message>
        <source>Sample rate</source>
        <translation>Abtastrate</translation>
    </message>
    <message>
        <source>Resampled at very high quality after the level change, then dithered back to 16 bits. A copy that would pass full scale between samples is lowered to fit, and the export says so.</source>
        <translation>Nach der Pegeländerung in sehr hoher Qualität umgerechnet, dann mit Dither zurück auf 16 Bit. Eine Kopie, die zwischen den Samples die Vollaussteuerung überschreiten würde, wird passend abgesenkt, und der Export sagt es.</translation>
    </message>
    <message>
        <source>Mono</source>
        <translation>Mono</translation>
    </message>
    <message>
        <source>Channels</source>
        <translation>Kanäle</translation>
    </message>
    <message>
        <source>A mono copy holds the mean of the recording’s channels.</source>
        <translation>Eine Mono-Kopie enthält den Mittelwert der Kanäle der Aufnahme.</translation>
    </message>
    <message>
        <source>What the next export writes is shown beside “Export copies”. Its report then ends with the columns output_rate, output_channels and trimmed.</source>
        <translation>Was der nächste Export schreibt, steht neben „Kopien exportieren“. Sein Bericht endet dann mit den Spalten output_rate, output_channels und trimmed.</translation>
    </message>
    <message>
        <source>Keep whole words</source>
        <translation>Ganze Wörter behalten</translation>
    </message>
    <message>
        <source>Default: on · IN and OUT move out to the words’ quiet edges before the margin</source>
        <translation>Standard: an · IN und OUT rücken vor dem Satzrand nach außen an die leisen Wortränder</translation>
    </message>
    <message>
        <source>Takes in a first or last sound that detection leaves outside: a fading vowel, a final stop or fricative, a nasal. Off keeps the bounds exactly as detected.</source>
        <translation>Nimmt einen ersten oder letzten Laut mit auf, den die Erkennung außen vor lässt: einen ausklingenden Vokal, einen Verschluss- oder Reibelaut am Ende, einen Nasal. Aus lässt die Grenzen genau wie erkannt.</translation>
    </message>
</context>
</TS>
