<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>BedView</name>
    <message>
        <source>Wheel: zoom around the pointer. Drag: move the view.</source>
        <translation>Mausrad: um den Zeiger zoomen. Ziehen: Ansicht verschieben.</translation>
    </message>
    <message>
        <source>The machine&apos;s work area is not known: the bed shown is the largest one a known machine has, %1 × %2 mm.</source>
        <translation>Die Arbeitsfläche der Maschine ist nicht bekannt: Gezeigt wird die größte, die eine bekannte Maschine hat, %1 × %2 mm.</translation>
    </message>
</context>
<context>
    <name>ConnectionDiagnosis</name>
    <message>
        <source>that owns it</source>
        <translation>der er gehört</translation>
    </message>
    <message>
        <source>%1: no permission to open the machine&apos;s port — add your user to the group %2 and log in again, or install Lensivo&apos;s package, whose udev rule gives you access</source>
        <translation>%1: keine Berechtigung, den Anschluss der Maschine zu öffnen — fügen Sie Ihren Benutzer der Gruppe %2 hinzu und melden Sie sich neu an, oder installieren Sie das Lensivo-Paket, dessen udev-Regel Ihnen Zugriff gibt</translation>
    </message>
    <message>
        <source>%1 is in use by another program — close it (a terminal, another laser program) and Lensivo connects</source>
        <translation>%1 wird von einem anderen Programm benutzt — schließen Sie es (ein Terminal, ein anderes Laserprogramm), dann verbindet sich Lensivo</translation>
    </message>
    <message>
        <source>%1 is in use by %2 — close that program and Lensivo connects</source>
        <translation>%1 wird von %2 benutzt — schließen Sie dieses Programm, dann verbindet sich Lensivo</translation>
    </message>
    <message>
        <source>%1 could not be opened (%2) — unplug the machine, plug it in again and switch it on</source>
        <translation>%1 ließ sich nicht öffnen (%2) — ziehen Sie den Stecker der Maschine, stecken Sie ihn wieder ein und schalten Sie sie ein</translation>
    </message>
    <message>
        <source>%1 sent nothing Lensivo could read — switch the machine off and on again, or try another USB cable or port</source>
        <translation>%1 hat nichts Lesbares gesendet — schalten Sie die Maschine aus und wieder ein oder versuchen Sie ein anderes USB-Kabel oder einen anderen Anschluss</translation>
    </message>
    <message>
        <source>%1 answers &quot;%2&quot;, which is no laser engraver Lensivo knows — check that the right device is plugged in</source>
        <translation>%1 antwortet „%2“, das ist kein Lasergravierer, den Lensivo kennt — prüfen Sie, ob das richtige Gerät angeschlossen ist</translation>
    </message>
    <message>
        <source>No machine found — plug in the laser&apos;s USB cable and switch it on</source>
        <translation>Keine Maschine gefunden — stecken Sie das USB-Kabel des Lasers ein und schalten Sie ihn ein</translation>
    </message>
</context>
<context>
    <name>DebugWindow</name>
    <message>
        <source>MainWindow</source>
        <translation>MainWindow</translation>
    </message>
    <message>
        <source>Update Console Log</source>
        <translation>Konsolenprotokoll aktualisieren</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>Leeren</translation>
    </message>
    <message>
        <source>enable</source>
        <translation>aktiv</translation>
    </message>
    <message>
        <source>Time:</source>
        <translation>Zeit:</translation>
    </message>
    <message>
        <source>Time left, estimated from the progress so far</source>
        <translation>Restzeit, geschätzt aus dem bisherigen Fortschritt</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Stopp</translation>
    </message>
    <message>
        <source>Origin</source>
        <translation>Nullpunkt</translation>
    </message>
    <message>
        <source>Machine status, while the log is enabled</source>
        <translation>Maschinenstatus, solange das Protokoll aktiv ist</translation>
    </message>
    <message>
        <source>Text sent to the machine</source>
        <translation>An die Maschine gesendeter Text</translation>
    </message>
    <message>
        <source>Text received from the machine</source>
        <translation>Von der Maschine empfangener Text</translation>
    </message>
    <message>
        <source>The program&apos;s messages</source>
        <translation>Meldungen des Programms</translation>
    </message>
    <message>
        <source>The job to send: type G-code here or drop a .gcode file on the window</source>
        <translation>Der zu sendende Auftrag: G-Code hier eingeben oder eine .gcode-Datei auf das Fenster ziehen</translation>
    </message>
    <message>
        <source>The job was stopped: %1.</source>
        <translation>Der Auftrag wurde angehalten: %1.</translation>
    </message>
    <message>
        <source>Job not started: %1.</source>
        <translation>Auftrag nicht gestartet: %1.</translation>
    </message>
    <message>
        <source>Not stopped: %1.</source>
        <translation>Nicht angehalten: %1.</translation>
    </message>
    <message>
        <source>Not sent: %1.</source>
        <translation>Nicht gesendet: %1.</translation>
    </message>
    <message>
        <source>%1 left</source>
        <translation>noch %1</translation>
    </message>
    <message>
        <source>Replace the job?</source>
        <translation>Auftrag ersetzen?</translation>
    </message>
    <message>
        <source>Replace the job in the text box with %1?

Ctrl+Z brings the job back.</source>
        <translation>Den Auftrag im Textfeld durch %1 ersetzen?

Strg+Z holt den Auftrag zurück.</translation>
    </message>
</context>
<context>
    <name>FirmwareDialog</name>
    <message>
        <source>Update the machine&apos;s firmware now?

The update takes a few minutes: do not unplug the machine or close Lensivo until it finishes.</source>
        <translation>Die Firmware der Maschine jetzt aktualisieren?

Das dauert einige Minuten: Trennen Sie die Maschine nicht und schließen Sie Lensivo nicht, bis es fertig ist.</translation>
    </message>
    <message>
        <source>Update Firmware</source>
        <translation>Firmware aktualisieren</translation>
    </message>
    <message>
        <source>Controller image (.mot)</source>
        <translation>Firmware der Steuerung (.mot)</translation>
    </message>
    <message>
        <source>Module image (.bin)</source>
        <translation>Firmware des Moduls (.bin)</translation>
    </message>
    <message>
        <source>Controller image (*.mot);;All files (*)</source>
        <translation>Firmware der Steuerung (*.mot);;Alle Dateien (*)</translation>
    </message>
    <message>
        <source>Module image (*.bin);;All files (*)</source>
        <translation>Firmware des Moduls (*.bin);;Alle Dateien (*)</translation>
    </message>
    <message>
        <source>Update refused: %1.</source>
        <translation>Aktualisierung abgelehnt: %1.</translation>
    </message>
    <message>
        <source>Choose a firmware image</source>
        <translation>Firmware-Datei auswählen</translation>
    </message>
    <message>
        <source>Refused: %1.</source>
        <translation>Abgelehnt: %1.</translation>
    </message>
    <message>
        <source>Starting…</source>
        <translation>Wird gestartet…</translation>
    </message>
    <message>
        <source>%1 — %2 of %3 bytes sent</source>
        <translation>%1 — %2 von %3 Bytes gesendet</translation>
    </message>
    <message>
        <source>Firmware updated. The machine restarts with the new firmware.</source>
        <translation>Firmware aktualisiert. Die Maschine startet mit der neuen Firmware neu.</translation>
    </message>
    <message>
        <source>Update failed: %1</source>
        <translation>Aktualisierung fehlgeschlagen: %1</translation>
    </message>
    <message>
        <source>the machine did not accept it.</source>
        <translation>die Maschine hat sie nicht angenommen.</translation>
    </message>
    <message>
        <source>Update failed: the machine was disconnected during the update.</source>
        <translation>Aktualisierung fehlgeschlagen: Die Verbindung zur Maschine ging während der Aktualisierung verloren.</translation>
    </message>
    <message>
        <source> Plug it in again; Lensivo reconnects by itself.</source>
        <translation> Schließen Sie sie wieder an; Lensivo verbindet sich von selbst.</translation>
    </message>
    <message>
        <source>C&amp;hoose…</source>
        <translation>&amp;Auswählen…</translation>
    </message>
    <message>
        <source>Ch&amp;oose…</source>
        <translation>Aus&amp;wählen…</translation>
    </message>
    <message>
        <source>&amp;Start</source>
        <translation>&amp;Starten</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>S&amp;chließen</translation>
    </message>
    <message>
        <source>Con&amp;troller image:</source>
        <translation>S&amp;teuerungsfirmware:</translation>
    </message>
    <message>
        <source>&amp;Module image:</source>
        <translation>&amp;Modulfirmware:</translation>
    </message>
    <message>
        <source>Share of the firmware sent</source>
        <translation>Gesendeter Anteil der Firmware</translation>
    </message>
    <message>
        <source>&amp;Update</source>
        <translation>&amp;Aktualisieren</translation>
    </message>
</context>
<context>
    <name>FocusMeter</name>
    <message>
        <source>Sharpness of the zoom crop: the variance of its Laplacian. Turn the focus slowly through the peak, then come back to the best the plot marks.</source>
        <translation>Schärfe des Zoomausschnitts: die Varianz seines Laplace-Bildes. Drehen Sie den Fokus langsam durch das Maximum und dann zurück zum besten Wert, den der Verlauf markiert.</translation>
    </message>
    <message>
        <source>Focus %1</source>
        <translation>Fokus %1</translation>
    </message>
    <message>
        <source>whole picture %1</source>
        <translation>ganzes Bild %1</translation>
    </message>
    <message>
        <source>%1 % of best</source>
        <translation>%1 % vom Besten</translation>
    </message>
    <message>
        <source>at peak: %1</source>
        <translation>Maximum: %1</translation>
    </message>
    <message>
        <source>Focus meter</source>
        <translation>Fokusmesser</translation>
    </message>
    <message>
        <source>%1, %2, %3</source>
        <translation>%1, %2, %3</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Lensivo</source>
        <translation>Lensivo</translation>
    </message>
    <message>
        <source>Disconnected</source>
        <translation>Nicht verbunden</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>Preview</source>
        <translation>Vorschau</translation>
    </message>
    <message>
        <source>ZoomImage</source>
        <translation>Zoombild</translation>
    </message>
    <message>
        <source>Laplacian</source>
        <translation>Laplace</translation>
    </message>
    <message>
        <source>Version 0.0.0</source>
        <translation>Version 0.0.0</translation>
    </message>
    <message>
        <source>Version %1</source>
        <translation>Version %1</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Datei</translation>
    </message>
    <message>
        <source>&amp;Save Picture…</source>
        <translation>Bild &amp;speichern…</translation>
    </message>
    <message>
        <source>Save Picture (picture, zoom and Laplacian on one sheet)</source>
        <translation>Bild speichern (Bild, Zoom und Laplace auf einem Blatt)</translation>
    </message>
    <message>
        <source>PNG image (*.png)</source>
        <translation>PNG-Bild (*.png)</translation>
    </message>
    <message>
        <source>Save Picture</source>
        <translation>Bild speichern</translation>
    </message>
    <message>
        <source>The picture could not be saved to %1.</source>
        <translation>Das Bild konnte nicht unter %1 gespeichert werden.</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>&amp;Beenden</translation>
    </message>
    <message>
        <source>&amp;Machine</source>
        <translation>&amp;Maschine</translation>
    </message>
    <message>
        <source>Update &amp;Firmware…</source>
        <translation>&amp;Firmware aktualisieren…</translation>
    </message>
    <message>
        <source>&amp;Origin Offset…</source>
        <translation>&amp;Nullpunktversatz…</translation>
    </message>
    <message>
        <source>&amp;Debug Console</source>
        <translation>&amp;Debug-Konsole</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Hilfe</translation>
    </message>
    <message>
        <source>&amp;About Lensivo</source>
        <translation>Ü&amp;ber Lensivo</translation>
    </message>
    <message>
        <source>%1 %2 on %3</source>
        <translation>%1 %2 an %3</translation>
    </message>
    <message>
        <source> — updating the firmware; do not unplug the machine</source>
        <translation> — die Firmware wird aktualisiert; trennen Sie die Maschine nicht</translation>
    </message>
    <message>
        <source> — firmware %1 is older than this program supports — Machine ▸ Update Firmware…</source>
        <translation> — Firmware %1 ist älter, als dieses Programm unterstützt — Maschine ▸ Firmware aktualisieren…</translation>
    </message>
    <message>
        <source> — firmware %1 is older than this program supports — update it with the machine maker&apos;s tool</source>
        <translation> — Firmware %1 ist älter, als dieses Programm unterstützt — aktualisieren Sie sie mit dem Werkzeug des Herstellers</translation>
    </message>
    <message>
        <source> — firmware %1 is newer than this program supports — use a newer Lensivo</source>
        <translation> — Firmware %1 ist neuer, als dieses Programm unterstützt — verwenden Sie ein neueres Lensivo</translation>
    </message>
    <message>
        <source> — the machine does not answer — switch it off and on again</source>
        <translation> — die Maschine antwortet nicht — schalten Sie sie aus und wieder ein</translation>
    </message>
    <message>
        <source>About Lensivo</source>
        <translation>Über Lensivo</translation>
    </message>
    <message>
        <source>A firmware update is running. Closing Lensivo now can leave the machine without working firmware.

Close anyway?</source>
        <translation>Eine Firmware-Aktualisierung läuft. Wird Lensivo jetzt geschlossen, kann die Maschine ohne funktionierende Firmware zurückbleiben.

Trotzdem schließen?</translation>
    </message>
    <message>
        <source>Connected</source>
        <translation>Verbunden</translation>
    </message>
    <message>
        <source>Capturing</source>
        <translation>Aufnahme läuft</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Stopp</translation>
    </message>
    <message>
        <source>Capture stopped: %1.</source>
        <translation>Aufnahme beendet: %1.</translation>
    </message>
    <message>
        <source>&lt;h3&gt;Lensivo %1&lt;/h3&gt;&lt;p&gt;Focus view and tools for laser engravers.&lt;/p&gt;&lt;p&gt;Qt %2 (built with %3), OpenCV %4&lt;/p&gt;&lt;p&gt;&lt;b&gt;Keyboard shortcuts&lt;/b&gt;&lt;br&gt;Ctrl+Return Start or stop capturing&lt;br&gt;Ctrl+S Save Picture…&lt;br&gt;Ctrl+D Debug Console&lt;br&gt;Ctrl+Q Quit&lt;/p&gt;&lt;p&gt;&lt;b&gt;In the debug console&lt;/b&gt;&lt;br&gt;Ctrl+Return Start, Esc Stop, Ctrl+H Origin&lt;br&gt;F5 Update Console Log, Ctrl+L Reset, Ctrl+E enable&lt;/p&gt;</source>
        <translation>&lt;h3&gt;Lensivo %1&lt;/h3&gt;&lt;p&gt;Fokusansicht und Werkzeuge für Lasergravierer.&lt;/p&gt;&lt;p&gt;Qt %2 (gebaut mit %3), OpenCV %4&lt;/p&gt;&lt;p&gt;&lt;b&gt;Tastenkürzel&lt;/b&gt;&lt;br&gt;Strg+Eingabe Aufnahme starten oder beenden&lt;br&gt;Strg+S Bild speichern…&lt;br&gt;Strg+D Debug-Konsole&lt;br&gt;Strg+Q Beenden&lt;/p&gt;&lt;p&gt;&lt;b&gt;In der Debug-Konsole&lt;/b&gt;&lt;br&gt;Strg+Eingabe Start, Esc Stopp, Strg+H Nullpunkt&lt;br&gt;F5 Konsolenprotokoll aktualisieren, Strg+L Leeren, Strg+E aktiv&lt;/p&gt;</translation>
    </message>
    <message>
        <source>Connection state</source>
        <translation>Verbindungsstatus</translation>
    </message>
    <message>
        <source>Camera picture</source>
        <translation>Kamerabild</translation>
    </message>
    <message>
        <source>The whole camera picture. Click it to choose the place the zoom crop and the focus meter look at.</source>
        <translation>Das ganze Kamerabild. Klicken Sie hinein, um die Stelle zu wählen, die Zoomausschnitt und Fokusmesser zeigen.</translation>
    </message>
    <message>
        <source>Zoom crop</source>
        <translation>Zoomausschnitt</translation>
    </message>
    <message>
        <source>A 200 × 150 pixel crop of the camera picture around the chosen place.</source>
        <translation>Ein Ausschnitt von 200 × 150 Pixeln aus dem Kamerabild um die gewählte Stelle.</translation>
    </message>
    <message>
        <source>The absolute Laplacian of the camera picture: sharp edges come out bright.</source>
        <translation>Der Betrag des Laplace-Bildes der Kamera: Scharfe Kanten erscheinen hell.</translation>
    </message>
</context>
<context>
    <name>OffsetDialog</name>
    <message>
        <source>Origin Offset</source>
        <translation>Nullpunktversatz</translation>
    </message>
    <message>
        <source>The distance the controller adds to its origin, as stored in the machine.</source>
        <translation>Der Abstand, den die Steuerung zu ihrem Nullpunkt addiert, wie er in der Maschine gespeichert ist.</translation>
    </message>
    <message>
        <source>the machine did not answer.</source>
        <translation>die Maschine hat nicht geantwortet.</translation>
    </message>
    <message>
        <source>the machine was disconnected.</source>
        <translation>die Verbindung zur Maschine wurde getrennt.</translation>
    </message>
    <message>
        <source>The machine was disconnected: the values shown are not read back from it.</source>
        <translation>Die Verbindung zur Maschine wurde getrennt: Die gezeigten Werte sind nicht von ihr zurückgelesen.</translation>
    </message>
    <message>
        <source>Not read: %1.</source>
        <translation>Nicht gelesen: %1.</translation>
    </message>
    <message>
        <source>Reading the stored offset…</source>
        <translation>Gespeicherter Versatz wird gelesen…</translation>
    </message>
    <message>
        <source>Not written: %1.</source>
        <translation>Nicht geschrieben: %1.</translation>
    </message>
    <message>
        <source>Writing the offset…</source>
        <translation>Versatz wird geschrieben…</translation>
    </message>
    <message>
        <source>the machine sent an offset beyond ±%1 mm.</source>
        <translation>die Maschine hat einen Versatz außerhalb von ±%1 mm gesendet.</translation>
    </message>
    <message>
        <source>Stored offset read from the machine.</source>
        <translation>Gespeicherter Versatz von der Maschine gelesen.</translation>
    </message>
    <message>
        <source>The machine took the offset.</source>
        <translation>Die Maschine hat den Versatz übernommen.</translation>
    </message>
    <message>
        <source>The machine did not take the offset: it still holds %1, %2 mm.</source>
        <translation>Die Maschine hat den Versatz nicht übernommen: Sie hat weiterhin %1, %2 mm.</translation>
    </message>
    <message>
        <source>Writing failed: %1 Whether the machine took the offset is unknown.</source>
        <translation>Schreiben fehlgeschlagen: %1 Ob die Maschine den Versatz übernommen hat, ist unbekannt.</translation>
    </message>
    <message>
        <source>Reading failed: %1</source>
        <translation>Lesen fehlgeschlagen: %1</translation>
    </message>
    <message>
        <source>&amp;Read</source>
        <translation>&amp;Lesen</translation>
    </message>
    <message>
        <source>&amp;Write</source>
        <translation>&amp;Schreiben</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>S&amp;chließen</translation>
    </message>
    <message>
        <source>&amp;X offset:</source>
        <translation>&amp;X-Versatz:</translation>
    </message>
    <message>
        <source>&amp;Y offset:</source>
        <translation>&amp;Y-Versatz:</translation>
    </message>
</context>
</TS>
