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
    <name>CalibrationDialog</name>
    <message>
        <source>Camera Calibration</source>
        <translation>Kamerakalibrierung</translation>
    </message>
    <message>
        <source>1. Put scrap material under the head and focus the camera on it (the focus meter shows when it is sharp).
2. Calibrate: the laser burns a small cross where the head stands, then the camera looks at it from a grid of places.
3. Check: a second cross is burnt and looked for where the calibration expects it.
4. Save the calibration for this machine.</source>
        <translation>1. Legen Sie Restmaterial unter den Kopf und stellen Sie die Kamera darauf scharf (der Schärfemesser zeigt, wann es scharf ist).
2. Kalibrieren: Der Laser brennt ein kleines Kreuz dort, wo der Kopf steht, dann betrachtet die Kamera es von einem Raster von Stellen aus.
3. Prüfen: Ein zweites Kreuz wird gebrannt und dort gesucht, wo die Kalibrierung es erwartet.
4. Speichern Sie die Kalibrierung für diese Maschine.</translation>
    </message>
    <message>
        <source>&amp;Power (S):</source>
        <translation>&amp;Leistung (S):</translation>
    </message>
    <message>
        <source>&amp;Feed (mm/min):</source>
        <translation>&amp;Vorschub (mm/min):</translation>
    </message>
    <message>
        <source>Detections</source>
        <translation>Erkennungen</translation>
    </message>
    <message>
        <source>&amp;Calibrate…</source>
        <translation>&amp;Kalibrieren…</translation>
    </message>
    <message>
        <source>C&amp;heck…</source>
        <translation>&amp;Prüfen…</translation>
    </message>
    <message>
        <source>&amp;Re-measure</source>
        <translation>&amp;Nachmessen</translation>
    </message>
    <message>
        <source>&amp;Save</source>
        <translation>&amp;Speichern</translation>
    </message>
    <message>
        <source>S&amp;top</source>
        <translation>S&amp;topp</translation>
    </message>
    <message>
        <source>Cl&amp;ose</source>
        <translation>Schl&amp;ießen</translation>
    </message>
    <message>
        <source>Calibrated. Check it, or save it.</source>
        <translation>Kalibriert. Prüfen oder speichern Sie die Kalibrierung.</translation>
    </message>
    <message>
        <source>Check: the second cross lies %1 mm from where the calibration expects it.</source>
        <translation>Prüfung: Das zweite Kreuz liegt %1 mm von der Stelle entfernt, an der die Kalibrierung es erwartet.</translation>
    </message>
    <message>
        <source>Re-measured: %1 mm per pixel (%2 % from the calibration), rotation %3°.</source>
        <translation>Nachgemessen: %1 mm pro Pixel (%2 % von der Kalibrierung), Drehung %3°.</translation>
    </message>
    <message>
        <source>The scale changed by more than 1 %: the focus height has changed. Focus and calibrate again.</source>
        <translation>Der Maßstab hat sich um mehr als 1 % geändert: Die Fokushöhe hat sich geändert. Stellen Sie scharf und kalibrieren Sie neu.</translation>
    </message>
    <message>
        <source>Saved calibration of %1.</source>
        <translation>Gespeicherte Kalibrierung vom %1.</translation>
    </message>
    <message>
        <source>Only the camera machine can be calibrated: this machine has no camera.</source>
        <translation>Nur die Kameramaschine lässt sich kalibrieren: Diese Maschine hat keine Kamera.</translation>
    </message>
    <message>
        <source>No machine is connected.</source>
        <translation>Keine Maschine verbunden.</translation>
    </message>
    <message>
        <source>The laser will fire at power %1 and burn a small cross where the head stands. Is scrap material in place and the lid closed?</source>
        <translation>Der Laser feuert mit Leistung %1 und brennt ein kleines Kreuz dort, wo der Kopf steht. Liegt Restmaterial bereit und ist der Deckel geschlossen?</translation>
    </message>
    <message>
        <source>The laser will fire at power %1 and burn a second cross %2 mm beside the first. Go on?</source>
        <translation>Der Laser feuert mit Leistung %1 und brennt ein zweites Kreuz %2 mm neben dem ersten. Weiter?</translation>
    </message>
    <message>
        <source>%1 mm per pixel, rotation %2°, lens k1 %3, camera offset X %4 mm, Y %5 mm.</source>
        <translation>%1 mm pro Pixel, Drehung %2°, Objektiv k1 %3, Kameraversatz X %4 mm, Y %5 mm.</translation>
    </message>
    <message>
        <source>Residual: %1 mm rms, %2 mm at most.</source>
        <translation>Restfehler: %1 mm (Effektivwert), höchstens %2 mm.</translation>
    </message>
    <message>
        <source>Saved for this machine.</source>
        <translation>Für diese Maschine gespeichert.</translation>
    </message>
    <message>
        <source>Bring the cross into view &amp;by hand instead of searching</source>
        <translation>Das Kreuz von &amp;Hand ins Bild bringen statt suchen</translation>
    </message>
    <message>
        <source>Bring the cross into view with the Move panel, then press Continue</source>
        <translation>Bringen Sie das Kreuz mit dem Bewegungsfeld ins Bild und drücken Sie dann Weiter</translation>
    </message>
    <message>
        <source>Co&amp;ntinue</source>
        <translation>&amp;Weiter</translation>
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
    <name>JobWindow</name>
    <message>
        <source>Align by T&amp;wo Points</source>
        <translation>Zwei-Punkt-Ausr&amp;ichtung</translation>
    </message>
    <message>
        <source>Not aligned: %1.</source>
        <translation>Nicht ausgerichtet: %1.</translation>
    </message>
    <message>
        <source>Aligned: each point misses its mark by %1 mm (the two pairs lie that much more or less apart than each other).</source>
        <translation>Ausgerichtet: Jeder Punkt verfehlt seine Marke um %1 mm (so viel liegen die beiden Paare mehr oder weniger weit auseinander als das jeweils andere).</translation>
    </message>
    <message>
        <source>Click the first point on the job.</source>
        <translation>Den ersten Punkt auf dem Auftrag anklicken.</translation>
    </message>
    <message>
        <source>Click the second point on the job.</source>
        <translation>Den zweiten Punkt auf dem Auftrag anklicken.</translation>
    </message>
    <message>
        <source>Click where the first point lies on the material.</source>
        <translation>Anklicken, wo der erste Punkt auf dem Material liegt.</translation>
    </message>
    <message>
        <source>Click where the second point lies on the material.</source>
        <translation>Anklicken, wo der zweite Punkt auf dem Material liegt.</translation>
    </message>
    <message>
        <source>the job is being placed</source>
        <translation>der Auftrag wird platziert</translation>
    </message>
    <message>
        <source>Place on the material</source>
        <translation>Auf dem Material platzieren</translation>
    </message>
    <message>
        <source>Move &amp;X:</source>
        <translation>Verschieben &amp;X:</translation>
    </message>
    <message>
        <source>Move &amp;Y:</source>
        <translation>Verschieben &amp;Y:</translation>
    </message>
    <message>
        <source>&amp;Angle:</source>
        <translation>&amp;Winkel:</translation>
    </message>
    <message>
        <source> mm</source>
        <translation> mm</translation>
    </message>
    <message>
        <source>°</source>
        <translation>°</translation>
    </message>
    <message>
        <source>R&amp;eset Placement</source>
        <translation>Platzierung zu&amp;rücksetzen</translation>
    </message>
    <message>
        <source>S&amp;can</source>
        <translation>S&amp;can</translation>
    </message>
    <message>
        <source>&amp;Open Scan…</source>
        <translation>Scan &amp;öffnen…</translation>
    </message>
    <message>
        <source>&amp;Save Scan…</source>
        <translation>Scan &amp;speichern…</translation>
    </message>
    <message>
        <source>&amp;Close Scan</source>
        <translation>Scan s&amp;chließen</translation>
    </message>
    <message>
        <source>The job cannot be placed: %1. It stays where its file puts it.</source>
        <translation>Der Auftrag kann nicht platziert werden: %1. Er bleibt, wo seine Datei ihn hinlegt.</translation>
    </message>
    <message>
        <source>Placing the job…</source>
        <translation>Der Auftrag wird platziert…</translation>
    </message>
    <message>
        <source>Not placed: the file is sent as it is. Shift+drag the job on the bed or type the figures to place it.</source>
        <translation>Nicht platziert: Die Datei wird gesendet, wie sie ist. Zum Platzieren den Auftrag mit gedrückter Umschalttaste auf dem Arbeitsfeld ziehen oder die Werte eingeben.</translation>
    </message>
    <message>
        <source>Placed: turned %1° about the centre of its bounds (X %2, Y %3 mm), then moved %4, %5 mm. Frame and Start send the placed job.</source>
        <translation>Platziert: um %1° um die Mitte seiner Grenzen (X %2, Y %3 mm) gedreht, dann um %4, %5 mm verschoben. Umfahren und Start senden den platzierten Auftrag.</translation>
    </message>
    <message>
        <source>The figures are in the job&apos;s own coordinates; in user-origin mode the machine then moves the placed job to the user&apos;s origin.</source>
        <translation>Die Werte gelten in den eigenen Koordinaten des Auftrags; mit Benutzernullpunkt verschiebt die Maschine den platzierten Auftrag danach zum Nullpunkt des Benutzers.</translation>
    </message>
    <message>
        <source>Open Scan</source>
        <translation>Scan öffnen</translation>
    </message>
    <message>
        <source>Bed scans (*.png);;All files (*)</source>
        <translation>Scans des Arbeitsfelds (*.png);;Alle Dateien (*)</translation>
    </message>
    <message>
        <source>Save Scan</source>
        <translation>Scan speichern</translation>
    </message>
    <message>
        <source>Bed scans (*.png)</source>
        <translation>Scans des Arbeitsfelds (*.png)</translation>
    </message>
    <message>
        <source>Scan not opened: %1.</source>
        <translation>Scan nicht geöffnet: %1.</translation>
    </message>
    <message>
        <source>Scan not saved: %1.</source>
        <translation>Scan nicht gespeichert: %1.</translation>
    </message>
    <message>
        <source>Scan saved as %1.</source>
        <translation>Scan gespeichert als %1.</translation>
    </message>
    <message>
        <source>Under the job: a saved scan, not live, of %1 (%2 mm a pixel), made %3 with the calibration “%4”. The bed may have changed since.</source>
        <translation>Unter dem Auftrag: ein gespeicherter Scan, kein Livebild, von %1 (%2 mm je Pixel), aufgenommen %3 mit der Kalibrierung „%4“. Das Arbeitsfeld kann sich seither verändert haben.</translation>
    </message>
    <message>
        <source>Job — Lensivo</source>
        <translation>Auftrag — Lensivo</translation>
    </message>
    <message>
        <source>Reading the moves of %1…</source>
        <translation>Die Bewegungen von %1 werden gelesen…</translation>
    </message>
    <message>
        <source>it cannot be drawn: %1</source>
        <translation>er kann nicht gezeichnet werden: %1</translation>
    </message>
    <message>
        <source>Job file</source>
        <translation>Auftragsdatei</translation>
    </message>
    <message>
        <source>Open…</source>
        <translation>Öffnen…</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>On the bed</source>
        <translation>Auf dem Arbeitsfeld</translation>
    </message>
    <message>
        <source>Frame (laser off)</source>
        <translation>Umfahren (Laser aus)</translation>
    </message>
    <message>
        <source> mm/min</source>
        <translation> mm/min</translation>
    </message>
    <message>
        <source>The feed the head traces the job&apos;s bounds at</source>
        <translation>Der Vorschub, mit dem der Kopf die Grenzen des Auftrags abfährt</translation>
    </message>
    <message>
        <source>Run</source>
        <translation>Ausführen</translation>
    </message>
    <message>
        <source>X %1  Y %2 mm</source>
        <translation>X %1  Y %2 mm</translation>
    </message>
    <message>
        <source>Job stopped: %1.</source>
        <translation>Auftrag angehalten: %1.</translation>
    </message>
    <message>
        <source>Bed: %1, %2 × %3 mm.</source>
        <translation>Arbeitsfeld: %1, %2 × %3 mm.</translation>
    </message>
    <message>
        <source>%1 is not in Lensivo&apos;s catalogue. </source>
        <translation>%1 steht nicht in Lensivos Katalog. </translation>
    </message>
    <message>
        <source>No machine is connected. </source>
        <translation>Keine Maschine verbunden. </translation>
    </message>
    <message>
        <source>No job open: Open… (Ctrl+O), or drop a .gcode, .nc or .gc file here.</source>
        <translation>Kein Auftrag geöffnet: Öffnen… (Strg+O), oder eine .gcode-, .nc- oder .gc-Datei hierher ziehen.</translation>
    </message>
    <message>
        <source>&lt;b&gt;%1&lt;/b&gt;&lt;br&gt;%2, %3 lines (%4 to send).</source>
        <translation>&lt;b&gt;%1&lt;/b&gt;&lt;br&gt;%2, %3 Zeilen (%4 zu senden).</translation>
    </message>
    <message>
        <source>The job holds no moves.</source>
        <translation>Der Auftrag enthält keine Bewegungen.</translation>
    </message>
    <message>
        <source>Burns within %1: %2 × %3 mm.</source>
        <translation>Brennt innerhalb von %1: %2 × %3 mm.</translation>
    </message>
    <message>
        <source>The job burns nothing; its moves lie within %1: %2 × %3 mm.</source>
        <translation>Der Auftrag brennt nichts; seine Bewegungen liegen innerhalb von %1: %2 × %3 mm.</translation>
    </message>
    <message>
        <source>Travel reaches %1.</source>
        <translation>Leerfahrten reichen bis %1.</translation>
    </message>
    <message>
        <source>the largest bed Lensivo knows</source>
        <translation>das größte Arbeitsfeld, das Lensivo kennt</translation>
    </message>
    <message>
        <source>the bed</source>
        <translation>das Arbeitsfeld</translation>
    </message>
    <message>
        <source>Leaves %1: what lies off it is drawn red. Start asks first.</source>
        <translation>Verlässt %1: was außerhalb liegt, ist rot gezeichnet. Start fragt vorher nach.</translation>
    </message>
    <message>
        <source>Fits on %1.</source>
        <translation>Passt auf %1.</translation>
    </message>
    <message>
        <source>Estimated duration: about %1. An estimate: each working move at its feed, travel at %2 mm/min%3; acceleration is not counted, so a job of many short moves takes longer.</source>
        <translation>Geschätzte Dauer: etwa %1. Eine Schätzung: jede Arbeitsbewegung mit ihrem Vorschub, Leerfahrten mit %2 mm/min%3; Beschleunigung ist nicht eingerechnet, ein Auftrag aus vielen kurzen Bewegungen dauert also länger.</translation>
    </message>
    <message>
        <source> (assumed: the model is not known)</source>
        <translation> (angenommen: das Modell ist unbekannt)</translation>
    </message>
    <message>
        <source>Line %1 works before any feed is set: %2 mm/min assumed there.</source>
        <translation>Zeile %1 arbeitet, bevor ein Vorschub gesetzt ist: dort werden %2 mm/min angenommen.</translation>
    </message>
    <message>
        <source>Line %1 sends the head to a position stored in the machine (G28/G30), which the file does not give: the move after it is drawn without a line to it.</source>
        <translation>Zeile %1 schickt den Kopf an eine in der Maschine gespeicherte Position (G28/G30), die die Datei nicht nennt: die Bewegung danach wird ohne Linie dorthin gezeichnet.</translation>
    </message>
    <message>
        <source>On this machine the job ends with G30, a return to the position stored in the machine; where that is, Lensivo does not know, so the return is not drawn.</source>
        <translation>Auf dieser Maschine endet der Auftrag mit G30, einer Rückkehr zur in der Maschine gespeicherten Position; wo diese liegt, weiß Lensivo nicht, deshalb wird die Rückkehr nicht gezeichnet.</translation>
    </message>
    <message>
        <source>Not opened: a job is running; stop it first.</source>
        <translation>Nicht geöffnet: ein Auftrag läuft; zuerst stoppen.</translation>
    </message>
    <message>
        <source>Open Job</source>
        <translation>Auftrag öffnen</translation>
    </message>
    <message>
        <source>G-code jobs (*.gcode *.nc *.gc);;All files (*)</source>
        <translation>G-Code-Aufträge (*.gcode *.nc *.gc);;Alle Dateien (*)</translation>
    </message>
    <message>
        <source>Checking %1…</source>
        <translation>%1 wird geprüft…</translation>
    </message>
    <message>
        <source>Opening %1 was cancelled.</source>
        <translation>Das Öffnen von %1 wurde abgebrochen.</translation>
    </message>
    <message>
        <source>Cannot open %1: %2</source>
        <translation>%1 kann nicht geöffnet werden: %2</translation>
    </message>
    <message>
        <source>First lines of %1</source>
        <translation>Erste Zeilen von %1</translation>
    </message>
    <message>
        <source>The first %1 of %2 lines.</source>
        <translation>Die ersten %1 von %2 Zeilen.</translation>
    </message>
    <message>
        <source>All %1 lines.</source>
        <translation>Alle %1 Zeilen.</translation>
    </message>
    <message>
        <source>no job is open</source>
        <translation>kein Auftrag ist geöffnet</translation>
    </message>
    <message>
        <source>a job is running</source>
        <translation>ein Auftrag läuft</translation>
    </message>
    <message>
        <source>the job burns nothing</source>
        <translation>der Auftrag brennt nichts</translation>
    </message>
    <message>
        <source>the job&apos;s bounds leave the largest bed Lensivo knows, and this machine&apos;s work area is not known (%1 is not in Lensivo&apos;s catalogue)</source>
        <translation>die Grenzen des Auftrags verlassen das größte Arbeitsfeld, das Lensivo kennt, und das Arbeitsfeld dieser Maschine ist unbekannt (%1 steht nicht in Lensivos Katalog)</translation>
    </message>
    <message>
        <source>Lensivo</source>
        <translation>Lensivo</translation>
    </message>
    <message>
        <source>The job&apos;s bounds, %1, leave the %2 × %3 mm bed: the head would run against its end stops.

Frame anyway?</source>
        <translation>Die Grenzen des Auftrags, %1, verlassen das Arbeitsfeld von %2 × %3 mm: der Kopf würde gegen die Endanschläge fahren.

Trotzdem umfahren?</translation>
    </message>
    <message>
        <source>Framing %1 at %2 mm/min with the laser off.</source>
        <translation>%1 wird mit %2 mm/min bei ausgeschaltetem Laser umfahren.</translation>
    </message>
    <message>
        <source>Job not started: the file changed on disk since it was opened; open it again.</source>
        <translation>Auftrag nicht gestartet: die Datei wurde seit dem Öffnen auf der Festplatte geändert; bitte erneut öffnen.</translation>
    </message>
    <message>
        <source>This job leaves the bed: its moves reach %1, and the bed is %2 × %3 mm. The head would run against its end stops.

Start anyway?</source>
        <translation>Dieser Auftrag verlässt das Arbeitsfeld: seine Bewegungen reichen bis %1, das Arbeitsfeld misst %2 × %3 mm. Der Kopf würde gegen die Endanschläge fahren.

Trotzdem starten?</translation>
    </message>
    <message>
        <source>Starting…</source>
        <translation>Wird gestartet…</translation>
    </message>
    <message>
        <source>%1 % done</source>
        <translation>%1 % erledigt</translation>
    </message>
    <message>
        <source> · %1 left</source>
        <translation> · noch %1</translation>
    </message>
    <message>
        <source>Sent through line %1 of %2; the machine has answered line %3.</source>
        <translation>Gesendet bis Zeile %1 von %2; die Maschine hat Zeile %3 beantwortet.</translation>
    </message>
    <message>
        <source>Job done: every line sent and answered.</source>
        <translation>Auftrag fertig: jede Zeile gesendet und beantwortet.</translation>
    </message>
    <message>
        <source>The machine was disconnected during the job.</source>
        <translation>Die Maschine wurde während des Auftrags getrennt.</translation>
    </message>
    <message>
        <source>Job stopped.</source>
        <translation>Auftrag angehalten.</translation>
    </message>
    <message>
        <source>It got to line %1 of %2 of the file (the last the machine answered; line %3 was the last sent).</source>
        <translation>Er kam bis Zeile %1 von %2 der Datei (die letzte, die die Maschine beantwortet hat; Zeile %3 war die zuletzt gesendete).</translation>
    </message>
    <message>
        <source>The head was last known at X %1 mm, Y %2 mm.</source>
        <translation>Der Kopf war zuletzt bei X %1 mm, Y %2 mm.</translation>
    </message>
    <message>
        <source>&amp;First Lines…</source>
        <translation>&amp;Erste Zeilen…</translation>
    </message>
    <message>
        <source>Fit &amp;Job</source>
        <translation>&amp;Auftrag einpassen</translation>
    </message>
    <message>
        <source>Fit &amp;Bed</source>
        <translation>Arbeits&amp;feld einpassen</translation>
    </message>
    <message>
        <source>F&amp;rame</source>
        <translation>&amp;Umfahren</translation>
    </message>
    <message>
        <source>&amp;Start</source>
        <translation>&amp;Start</translation>
    </message>
    <message>
        <source>&amp;Pause</source>
        <translation>&amp;Pause</translation>
    </message>
    <message>
        <source>S&amp;top</source>
        <translation>S&amp;topp</translation>
    </message>
    <message>
        <source>Res&amp;ume</source>
        <translation>F&amp;ortsetzen</translation>
    </message>
    <message>
        <source>Line %1 works before the job sets a feed (F): the machine works there at the feed it was left with, after Frame the frame&apos;s.</source>
        <translation>Zeile %1 arbeitet, bevor der Auftrag einen Vorschub (F) setzt: Die Maschine arbeitet dort mit dem Vorschub, der zuletzt galt, nach dem Umfahren mit dem des Umfahrens.</translation>
    </message>
    <message>
        <source>Re&amp;load</source>
        <translation>Neu &amp;laden</translation>
    </message>
    <message>
        <source>%1 changed on disk after it was opened. What is shown here, and what Start sends, is the file as it was checked then.</source>
        <translation>%1 wurde nach dem Öffnen auf der Festplatte geändert. Was hier zu sehen ist und was Start sendet, ist die Datei, wie sie damals geprüft wurde.</translation>
    </message>
    <message>
        <source>%1 was deleted or moved on disk after it was opened. What is shown here, and what Start sends, is the file as it was checked then.</source>
        <translation>%1 wurde nach dem Öffnen auf der Festplatte gelöscht oder verschoben. Was hier zu sehen ist und was Start sendet, ist die Datei, wie sie damals geprüft wurde.</translation>
    </message>
    <message>
        <source>a job is running; it goes on with the file as it was checked</source>
        <translation>ein Auftrag läuft; er läuft mit der Datei weiter, wie sie geprüft wurde</translation>
    </message>
    <message>
        <source>the file is no longer there</source>
        <translation>die Datei ist nicht mehr da</translation>
    </message>
    <message>
        <source>User-origin mode is on: the job&apos;s origin lies at X %1 mm, Y %2 mm (the origin set plus %3 mm each way), and the job is shown and framed there.</source>
        <translation>Der Benutzernullpunkt ist eingeschaltet: Der Nullpunkt des Auftrags liegt bei X %1 mm, Y %2 mm (der gesetzte Nullpunkt plus %3 mm in jeder Richtung), und der Auftrag wird dort gezeigt und umfahren.</translation>
    </message>
    <message>
        <source>Fro&amp;m line:</source>
        <translation>A&amp;b Zeile:</translation>
    </message>
    <message>
        <source>The line of the file the job starts or resumes at</source>
        <translation>Die Zeile der Datei, ab der der Auftrag startet oder fortgesetzt wird</translation>
    </message>
    <message>
        <source>Resume from li&amp;ne %1</source>
        <translation>Fortsetzen ab &amp;Zeile %1</translation>
    </message>
    <message>
        <source>Start from li&amp;ne %1</source>
        <translation>Starten ab &amp;Zeile %1</translation>
    </message>
    <message>
        <source>Preparing line %1…</source>
        <translation>Bereite Zeile %1 vor…</translation>
    </message>
    <message>
        <source>the job is being prepared</source>
        <translation>der Auftrag wird vorbereitet</translation>
    </message>
    <message>
        <source>The machine was disconnected during the job. Resume only if it was neither reset nor moved since: not switched off, not homed, its head not pushed by hand. The job goes on in the coordinates the machine had; after a reset or a move it would burn in the wrong place.

Was the machine neither reset nor moved?</source>
        <translation>Die Verbindung zur Maschine ging während des Auftrags verloren. Setzen Sie nur fort, wenn sie seitdem weder zurückgesetzt noch bewegt wurde: nicht ausgeschaltet, keine Referenzfahrt, der Kopf nicht von Hand verschoben. Der Auftrag läuft in den Koordinaten weiter, die die Maschine hatte; nach einem Zurücksetzen oder einer Bewegung würde er an der falschen Stelle brennen.

Wurde die Maschine weder zurückgesetzt noch bewegt?</translation>
    </message>
    <message>
        <source>The machine has not answered a status query for 10 s: its safety reports are not seen. Stop still works.</source>
        <translation>Die Maschine hat seit 10 s keine Statusabfrage beantwortet: ihre Sicherheitsmeldungen sind nicht zu sehen. Stopp wirkt weiterhin.</translation>
    </message>
    <message>
        <source>Pause stops sending: the machine finishes the lines it already holds. An open door or the laser power off neither pauses nor stops a job.</source>
        <translation>Pause hält das Senden an: Die Maschine arbeitet die Zeilen ab, die sie schon hat. Eine offene Tür oder eine ausgeschaltete Laserversorgung hält einen Auftrag weder an noch stoppt sie ihn.</translation>
    </message>
    <message>
        <source>Scan &amp;Bed</source>
        <translation>&amp;Arbeitsfeld scannen</translation>
    </message>
    <message>
        <source>Scan &amp;Job Area</source>
        <translation>Auftragsbe&amp;reich scannen</translation>
    </message>
    <message>
        <source>Ca&amp;ncel Scan</source>
        <translation>Scan a&amp;bbrechen</translation>
    </message>
    <message>
        <source>Check &amp;Point</source>
        <translation>&amp;Punkt prüfen</translation>
    </message>
    <message>
        <source>Scanning: picture %1 of %2, %3 missing, %4 shift warnings.</source>
        <translation>Scan läuft: Bild %1 von %2, %3 fehlend, %4 Warnungen wegen Versatz.</translation>
    </message>
    <message>
        <source>Scan: %1.</source>
        <translation>Scan: %1.</translation>
    </message>
    <message>
        <source>Scan ended early: %1</source>
        <translation>Scan vorzeitig beendet: %1</translation>
    </message>
    <message>
        <source>Ended early: %1</source>
        <translation>Vorzeitig beendet: %1</translation>
    </message>
    <message>
        <source>the job lies off the bed</source>
        <translation>der Auftrag liegt außerhalb des Arbeitsfelds</translation>
    </message>
    <message>
        <source>Photographs the whole bed with the head camera.</source>
        <translation>Fotografiert das ganze Arbeitsfeld mit der Kopfkamera.</translation>
    </message>
    <message>
        <source>Photographs the job&apos;s bounds and %1 mm around them.</source>
        <translation>Fotografiert den Bereich des Auftrags und %1 mm darum herum.</translation>
    </message>
    <message>
        <source>no scan is under way</source>
        <translation>es läuft kein Scan</translation>
    </message>
    <message>
        <source>Stops the scan; what was scanned stays shown.</source>
        <translation>Hält den Scan an; was bereits gescannt ist, bleibt sichtbar.</translation>
    </message>
    <message>
        <source>click the point on the bed first, or right-click it</source>
        <translation>zuerst den Punkt auf dem Arbeitsfeld anklicken oder mit der rechten Maustaste anklicken</translation>
    </message>
    <message>
        <source>Brings the camera over the point clicked last; the main window&apos;s live picture shows the job over it.</source>
        <translation>Fährt die Kamera über den zuletzt angeklickten Punkt; das Livebild im Hauptfenster zeigt den Auftrag darüber.</translation>
    </message>
    <message>
        <source>Not scanned: %1.</source>
        <translation>Nicht gescannt: %1.</translation>
    </message>
    <message>
        <source>Scanning %1…</source>
        <translation>Scanne %1…</translation>
    </message>
    <message>
        <source>Check &amp;Point Here</source>
        <translation>&amp;Punkt hier prüfen</translation>
    </message>
    <message>
        <source>the camera cannot be brought over X %1, Y %2 mm: the head would leave the bed</source>
        <translation>die Kamera kann nicht über X %1, Y %2 mm gebracht werden: der Kopf würde das Arbeitsfeld verlassen</translation>
    </message>
    <message>
        <source>Checking X %1, Y %2 mm: the main window&apos;s live picture shows the job over it.</source>
        <translation>Prüfe X %1, Y %2 mm: das Livebild im Hauptfenster zeigt den Auftrag darüber.</translation>
    </message>
    <message>
        <source>Point not checked: %1.</source>
        <translation>Punkt nicht geprüft: %1.</translation>
    </message>
    <message>
        <source>Opening the scan %1…</source>
        <translation>Öffne den Scan %1…</translation>
    </message>
    <message>
        <source>Scanning…</source>
        <translation>Scan läuft…</translation>
    </message>
    <message>
        <source>Under the job: a scan made here, not live: the machine was disconnected since, and the bed may have changed. %1 (%2 mm a pixel), made %3. %4</source>
        <translation>Unter dem Auftrag: ein hier gemachter Scan, kein Livebild mehr: die Maschine war seither getrennt, und das Arbeitsfeld kann sich verändert haben. %1 (%2 mm je Pixel), aufgenommen %3. %4</translation>
    </message>
    <message>
        <source>Under the job: a scan made here, live, of %1 (%2 mm a pixel), made %3. %4</source>
        <translation>Unter dem Auftrag: ein hier gemachter Scan, aktuell, von %1 (%2 mm je Pixel), aufgenommen %3. %4</translation>
    </message>
</context>
<context>
    <name>MachineText</name>
    <message>
        <source>The head does not move: the machine reports it at X %1, Y %2 and not at X %3, Y %4.</source>
        <translation>Der Kopf bewegt sich nicht: Die Maschine meldet ihn bei X %1, Y %2 und nicht bei X %3, Y %4.</translation>
    </message>
    <message>
        <source>Calibration stopped.</source>
        <translation>Kalibrierung gestoppt.</translation>
    </message>
    <message>
        <source>The machine refused the calibration&apos;s request: %1</source>
        <translation>Die Maschine hat die Anforderung der Kalibrierung abgelehnt: %1</translation>
    </message>
    <message>
        <source>The machine was disconnected; the calibration ended.</source>
        <translation>Die Verbindung zur Maschine wurde getrennt; die Kalibrierung ist beendet.</translation>
    </message>
    <message>
        <source>The camera&apos;s picture is too dark to find the cross: light the bed.</source>
        <translation>Das Kamerabild ist zu dunkel, um das Kreuz zu finden: Beleuchten Sie das Bett.</translation>
    </message>
    <message>
        <source>The camera&apos;s picture is too bright to find the cross: shade the bed.</source>
        <translation>Das Kamerabild ist zu hell, um das Kreuz zu finden: Schatten Sie das Bett ab.</translation>
    </message>
    <message>
        <source>The cross was not found: the material is plain, the cross is off the picture, or the picture is out of focus — focus first.</source>
        <translation>Das Kreuz wurde nicht gefunden: Das Material ist einfarbig, das Kreuz liegt außerhalb des Bildes oder das Bild ist unscharf — zuerst scharf stellen.</translation>
    </message>
    <message>
        <source>The camera&apos;s size is not known.</source>
        <translation>Die Bildgröße der Kamera ist nicht bekannt.</translation>
    </message>
    <message>
        <source>Burning the cross…</source>
        <translation>Das Kreuz wird gebrannt…</translation>
    </message>
    <message>
        <source>Looking for the cross…</source>
        <translation>Das Kreuz wird gesucht…</translation>
    </message>
    <message>
        <source>Looking for the cross around it (%1 of %2)…</source>
        <translation>Das Kreuz wird in der Umgebung gesucht (%1 von %2)…</translation>
    </message>
    <message>
        <source>Fitting the camera…</source>
        <translation>Die Kamera wird angepasst…</translation>
    </message>
    <message>
        <source>Picture %1 of %2…</source>
        <translation>Bild %1 von %2…</translation>
    </message>
    <message>
        <source>The cross was found in only %1 of %2 pictures: too few to calibrate. Focus first, and keep the material still.</source>
        <translation>Das Kreuz wurde nur in %1 von %2 Bildern gefunden: zu wenige zum Kalibrieren. Zuerst scharf stellen, und das Material nicht bewegen.</translation>
    </message>
    <message>
        <source>The cross&apos;s places fit no camera: did the material or the head slip?</source>
        <translation>Die Lagen des Kreuzes passen zu keiner Kamera: Ist das Material oder der Kopf verrutscht?</translation>
    </message>
    <message>
        <source>Burning the check cross…</source>
        <translation>Das Prüfkreuz wird gebrannt…</translation>
    </message>
    <message>
        <source>Looking for the check cross…</source>
        <translation>Das Prüfkreuz wird gesucht…</translation>
    </message>
    <message>
        <source>The camera sent error pictures.</source>
        <translation>Die Kamera hat Fehlerbilder gesendet.</translation>
    </message>
    <message>
        <source>Measuring the picture&apos;s shift…</source>
        <translation>Die Verschiebung des Bildes wird gemessen…</translation>
    </message>
    <message>
        <source>The material has too little texture to measure on.</source>
        <translation>Das Material hat zu wenig Struktur, um darauf zu messen.</translation>
    </message>
    <message>
        <source>This camera calibration was made with firmware %1, before the machine&apos;s update to %2: calibrate again.</source>
        <translation>Diese Kamerakalibrierung wurde mit Firmware %1 gemacht, vor dem Update der Maschine auf %2: Kalibrieren Sie neu.</translation>
    </message>
    <message>
        <source>This camera calibration was made with firmware %1, not the machine&apos;s %2: calibrate again.</source>
        <translation>Diese Kamerakalibrierung wurde mit Firmware %1 gemacht, nicht mit der Firmware %2 der Maschine: Kalibrieren Sie neu.</translation>
    </message>
    <message>
        <source>there is no scan to save</source>
        <translation>es gibt keinen Scan zum Speichern</translation>
    </message>
    <message>
        <source>the scan picture cannot be written: %1</source>
        <translation>das Bild des Scans kann nicht geschrieben werden: %1</translation>
    </message>
    <message>
        <source>the scan&apos;s placement file cannot be written: %1</source>
        <translation>die Lagedatei des Scans kann nicht geschrieben werden: %1</translation>
    </message>
    <message>
        <source>the scan&apos;s placement file %1 cannot be read: %2</source>
        <translation>die Lagedatei %1 des Scans kann nicht gelesen werden: %2</translation>
    </message>
    <message>
        <source>the scan&apos;s placement file is larger than %1 bytes</source>
        <translation>die Lagedatei des Scans ist größer als %1 Byte</translation>
    </message>
    <message>
        <source>the scan&apos;s placement file is not one Lensivo writes (line %1)</source>
        <translation>die Lagedatei des Scans ist keine, wie Lensivo sie schreibt (Zeile %1)</translation>
    </message>
    <message>
        <source>the scan&apos;s placement file gives no %1</source>
        <translation>die Lagedatei des Scans gibt kein %1 an</translation>
    </message>
    <message>
        <source>the scan&apos;s placement file gives %1 out of range</source>
        <translation>die Lagedatei des Scans gibt %1 außerhalb des zulässigen Bereichs an</translation>
    </message>
    <message>
        <source>the scan picture cannot be read: %1</source>
        <translation>das Bild des Scans kann nicht gelesen werden: %1</translation>
    </message>
    <message>
        <source>the scan picture is %1 × %2 pixels: larger than %3 MB decoded</source>
        <translation>das Bild des Scans hat %1 × %2 Pixel: entpackt größer als %3 MB</translation>
    </message>
    <message>
        <source>a job of more than %1 MB is not placed: its placed text is held in memory</source>
        <translation>ein Auftrag von mehr als %1 MB wird nicht platziert: sein platzierter Text wird im Speicher gehalten</translation>
    </message>
    <message>
        <source>%1 at line %2</source>
        <translation>%1 in Zeile %2</translation>
    </message>
    <message>
        <source>%1 at line %2, column %3</source>
        <translation>%1 in Zeile %2, Spalte %3</translation>
    </message>
    <message>
        <source>G10 L%1 with P %2, which names no coordinate system (P0 to P6)</source>
        <translation>G10 L%1 mit P %2, das kein Koordinatensystem nennt (P0 bis P6)</translation>
    </message>
    <message>
        <source>G10 offset beyond ±%1 mm</source>
        <translation>G10-Versatz jenseits von ±%1 mm</translation>
    </message>
    <message>
        <source>a &quot;*&quot; checksum, which the firmware does not take</source>
        <translation>eine „*“-Prüfsumme, die die Firmware nicht annimmt</translation>
    </message>
    <message>
        <source>a coolant toggle</source>
        <translation>ein Umschalten der Kühlung</translation>
    </message>
    <message>
        <source>a feed override</source>
        <translation>eine Vorschubkorrektur</translation>
    </message>
    <message>
        <source>a jog cancel</source>
        <translation>einen Abbruch des Tippbetriebs</translation>
    </message>
    <message>
        <source>a laser power override</source>
        <translation>eine Korrektur der Laserleistung</translation>
    </message>
    <message>
        <source>a rapid override</source>
        <translation>eine Eilgangkorrektur</translation>
    </message>
    <message>
        <source>a safety door</source>
        <translation>eine offene Schutztür</translation>
    </message>
    <message>
        <source>a spindle stop</source>
        <translation>einen Spindelstopp</translation>
    </message>
    <message>
        <source>byte 0x%1</source>
        <translation>Byte 0x%1</translation>
    </message>
    <message>
        <source>byte 0x%1 %2 outside a comment (firmware of the GRBL line acts on bytes from 0x80 up wherever they stand, and text such as &quot;ä&quot; is made of them: only plain ASCII text is sent)</source>
        <translation>Byte 0x%1 %2 außerhalb eines Kommentars (Firmware der GRBL-Linie handelt bei Bytes ab 0x80 sofort, wo immer sie stehen, und Text wie „ä“ besteht aus ihnen: gesendet wird nur reiner ASCII-Text)</translation>
    </message>
    <message>
        <source>byte 0x%1 %2 outside a comment, which firmware of the GRBL line takes as %3 wherever it stands (text such as &quot;ä&quot; is made of such bytes: only plain ASCII text is sent)</source>
        <translation>Byte 0x%1 %2 außerhalb eines Kommentars, das Firmware der GRBL-Linie als %3 nimmt, wo immer es steht (Text wie „ä“ besteht aus solchen Bytes: gesendet wird nur reiner ASCII-Text)</translation>
    </message>
    <message>
        <source>control byte 0x%1</source>
        <translation>Steuerbyte 0x%1</translation>
    </message>
    <message>
        <source>line %1 is not a line of the job (1 to %2)</source>
        <translation>Zeile %1 ist keine Zeile des Auftrags (1 bis %2)</translation>
    </message>
    <message>
        <source>text after the program&apos;s end (M2 or M30 at line %1)</source>
        <translation>Text nach dem Programmende (M2 oder M30 in Zeile %1)</translation>
    </message>
    <message>
        <source>where the head stands at line %1 is not known: an earlier line returns it to a position stored in the machine</source>
        <translation>wo der Kopf in Zeile %1 steht, ist nicht bekannt: eine frühere Zeile schickt ihn an eine in der Maschine gespeicherte Position</translation>
    </message>
    <message>
        <source>no machine is connected</source>
        <translation>keine Maschine ist verbunden</translation>
    </message>
    <message>
        <source>no job is running</source>
        <translation>kein Auftrag läuft</translation>
    </message>
    <message>
        <source>a job is running</source>
        <translation>ein Auftrag läuft</translation>
    </message>
    <message>
        <source>the head is still moving (a maintenance move is running)</source>
        <translation>der Kopf bewegt sich noch (eine Wartungsfahrt läuft)</translation>
    </message>
    <message>
        <source>the camera is capturing</source>
        <translation>die Kamera nimmt auf</translation>
    </message>
    <message>
        <source>the origin offset is being read or written</source>
        <translation>der Nullpunktversatz wird gelesen oder geschrieben</translation>
    </message>
    <message>
        <source>firmware update in progress; stopping it half way could leave the controller unusable</source>
        <translation>Firmware-Aktualisierung läuft; ein Abbruch mittendrin könnte die Steuerung unbrauchbar machen</translation>
    </message>
    <message>
        <source>firmware update in progress</source>
        <translation>Firmware-Aktualisierung läuft</translation>
    </message>
    <message>
        <source>unknown request</source>
        <translation>unbekannte Anfrage</translation>
    </message>
    <message>
        <source>this machine has no camera</source>
        <translation>diese Maschine hat keine Kamera</translation>
    </message>
    <message>
        <source>this machine keeps no origin offset</source>
        <translation>diese Maschine speichert keinen Nullpunktversatz</translation>
    </message>
    <message>
        <source>Lensivo does not update this machine&apos;s firmware</source>
        <translation>Lensivo aktualisiert die Firmware dieser Maschine nicht</translation>
    </message>
    <message>
        <source>control byte 0x%1 at line %2, column %3</source>
        <translation>Steuerbyte 0x%1 in Zeile %2, Spalte %3</translation>
    </message>
    <message>
        <source>Job refused: %1; nothing was sent.</source>
        <translation>Auftrag abgelehnt: %1; nichts wurde gesendet.</translation>
    </message>
    <message>
        <source>the chiller is off</source>
        <translation>die Kühlung ist aus</translation>
    </message>
    <message>
        <source>a limit switch is hit</source>
        <translation>ein Endschalter ist ausgelöst</translation>
    </message>
    <message>
        <source>Chiller off — the job was stopped; check the water pump and flow before going on</source>
        <translation>Kühlung aus — der Auftrag wurde angehalten; prüfen Sie Wasserpumpe und Durchfluss, bevor Sie weitermachen</translation>
    </message>
    <message>
        <source>Chiller off — check the water pump and flow before starting a job</source>
        <translation>Kühlung aus — prüfen Sie Wasserpumpe und Durchfluss, bevor Sie einen Auftrag starten</translation>
    </message>
    <message>
        <source>Door open</source>
        <translation>Tür offen</translation>
    </message>
    <message>
        <source>Limit switch hit — move the head away from the end stop</source>
        <translation>Endschalter ausgelöst — fahren Sie den Kopf vom Anschlag weg</translation>
    </message>
    <message>
        <source>Laser power supply off</source>
        <translation>Laser-Netzteil aus</translation>
    </message>
    <message>
        <source>The controller&apos;s receive buffer overflowed — lines of the job may be lost; stop it and start again</source>
        <translation>Der Empfangspuffer der Steuerung ist übergelaufen — Zeilen des Auftrags können verloren sein; halten Sie ihn an und starten Sie neu</translation>
    </message>
    <message>
        <source>Transmission error — check the USB cable</source>
        <translation>Übertragungsfehler — prüfen Sie das USB-Kabel</translation>
    </message>
    <message>
        <source>No file chosen.</source>
        <translation>Keine Datei gewählt.</translation>
    </message>
    <message>
        <source>The file does not exist.</source>
        <translation>Die Datei existiert nicht.</translation>
    </message>
    <message>
        <source>This is a folder, not a file.</source>
        <translation>Das ist ein Ordner, keine Datei.</translation>
    </message>
    <message>
        <source>The file is empty.</source>
        <translation>Die Datei ist leer.</translation>
    </message>
    <message>
        <source>The file is %1 MiB, too large for a firmware image (at most %2 MiB).</source>
        <translation>Die Datei hat %1 MiB, zu groß für eine Firmware (höchstens %2 MiB).</translation>
    </message>
    <message>
        <source>The file cannot be read: %1.</source>
        <translation>Die Datei kann nicht gelesen werden: %1.</translation>
    </message>
    <message>
        <source>The file cannot be read.</source>
        <translation>Die Datei kann nicht gelesen werden.</translation>
    </message>
    <message>
        <source>Not a valid controller image (Motorola S-records): %1</source>
        <translation>Keine gültige Firmware der Steuerung (Motorola-S-Records): %1</translation>
    </message>
    <message>
        <source>The file holds no data for the controller.</source>
        <translation>Die Datei enthält keine Daten für die Steuerung.</translation>
    </message>
    <message>
        <source>Controller image: %1 bytes in %2 blocks, %3 flash sectors.</source>
        <translation>Firmware der Steuerung: %1 Bytes in %2 Blöcken, %3 Flash-Sektoren.</translation>
    </message>
    <message>
        <source>This is a text file, not a module image.</source>
        <translation>Das ist eine Textdatei, keine Firmware des Moduls.</translation>
    </message>
    <message>
        <source>Module image: %1 bytes.</source>
        <translation>Firmware des Moduls: %1 Bytes.</translation>
    </message>
    <message>
        <source>line %1 &quot;%2&quot;: %3</source>
        <translation>Zeile %1 „%2“: %3</translation>
    </message>
    <message>
        <source>record after the termination record</source>
        <translation>Record nach dem Abschluss-Record</translation>
    </message>
    <message>
        <source>not an S-record</source>
        <translation>kein S-Record</translation>
    </message>
    <message>
        <source>reserved record type S%1</source>
        <translation>reservierter Record-Typ S%1</translation>
    </message>
    <message>
        <source>odd number of hex digits</source>
        <translation>ungerade Anzahl Hex-Ziffern</translation>
    </message>
    <message>
        <source>not hexadecimal</source>
        <translation>nicht hexadezimal</translation>
    </message>
    <message>
        <source>too short to hold a count</source>
        <translation>zu kurz für eine Längenangabe</translation>
    </message>
    <message>
        <source>count field says %1 bytes, the line holds %2</source>
        <translation>die Längenangabe nennt %1 Bytes, die Zeile enthält %2</translation>
    </message>
    <message>
        <source>too short for its address and checksum</source>
        <translation>zu kurz für Adresse und Prüfsumme</translation>
    </message>
    <message>
        <source>checksum %1, the record&apos;s bytes give %2</source>
        <translation>Prüfsumme %1, die Bytes des Records ergeben %2</translation>
    </message>
    <message>
        <source>address %1 out of range</source>
        <translation>Adresse %1 außerhalb des Bereichs</translation>
    </message>
    <message>
        <source>record count %1, but %2 data records precede it</source>
        <translation>Record-Zähler %1, aber %2 Daten-Records stehen davor</translation>
    </message>
    <message>
        <source>line %1: zero byte; the rest of the file would not be read</source>
        <translation>Zeile %1: Nullbyte; der Rest der Datei würde nicht gelesen</translation>
    </message>
    <message>
        <source>end of file: no data record (S1, S2 or S3)</source>
        <translation>Dateiende: kein Daten-Record (S1, S2 oder S3)</translation>
    </message>
    <message>
        <source>end of file: no termination record (S7, S8 or S9)</source>
        <translation>Dateiende: kein Abschluss-Record (S7, S8 oder S9)</translation>
    </message>
    <message>
        <source>Load offset x failed.</source>
        <translation>Laden des X-Versatzes fehlgeschlagen.</translation>
    </message>
    <message>
        <source>Load offset y failed.</source>
        <translation>Laden des Y-Versatzes fehlgeschlagen.</translation>
    </message>
    <message>
        <source>Set offset x failed.</source>
        <translation>Setzen des X-Versatzes fehlgeschlagen.</translation>
    </message>
    <message>
        <source>Set offset y failed.</source>
        <translation>Setzen des Y-Versatzes fehlgeschlagen.</translation>
    </message>
    <message>
        <source>%1 Firmware data is not found</source>
        <translation>%1-Firmwaredaten nicht gefunden</translation>
    </message>
    <message>
        <source>%1 Firmware data is broken :: %2</source>
        <translation>%1-Firmwaredaten sind beschädigt :: %2</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Fertig</translation>
    </message>
    <message>
        <source>Controller: announcing</source>
        <translation>Steuerung: Ankündigung</translation>
    </message>
    <message>
        <source>Controller: sectors</source>
        <translation>Steuerung: Sektoren</translation>
    </message>
    <message>
        <source>Controller: blocks</source>
        <translation>Steuerung: Blöcke</translation>
    </message>
    <message>
        <source>Controller: writing</source>
        <translation>Steuerung: Schreiben</translation>
    </message>
    <message>
        <source>Module: sending</source>
        <translation>Modul: Senden</translation>
    </message>
    <message>
        <source>Module: writing</source>
        <translation>Modul: Schreiben</translation>
    </message>
    <message>
        <source>This is a folder, not a job file.</source>
        <translation>Das ist ein Ordner, keine Auftragsdatei.</translation>
    </message>
    <message>
        <source>This is not a regular file, so it holds no job.</source>
        <translation>Das ist keine gewöhnliche Datei, sie enthält also keinen Auftrag.</translation>
    </message>
    <message>
        <source>The file is empty: nothing to send.</source>
        <translation>Die Datei ist leer: nichts zu senden.</translation>
    </message>
    <message>
        <source>The job is empty: nothing to send.</source>
        <translation>Der Auftrag ist leer: nichts zu senden.</translation>
    </message>
    <message>
        <source>The file changed while it was read; open it again.</source>
        <translation>Die Datei hat sich beim Lesen geändert; öffnen Sie sie erneut.</translation>
    </message>
    <message>
        <source>Cancelled.</source>
        <translation>Abgebrochen.</translation>
    </message>
    <message>
        <source>The file holds no G-code, only comments and blank lines: nothing to send.</source>
        <translation>Die Datei enthält keinen G-Code, nur Kommentare und Leerzeilen: nichts zu senden.</translation>
    </message>
    <message>
        <source>at line %1, column %2</source>
        <translation>in Zeile %1, Spalte %2</translation>
    </message>
    <message>
        <source>a stop</source>
        <translation>einen Halt</translation>
    </message>
    <message>
        <source>a resume</source>
        <translation>ein Fortsetzen</translation>
    </message>
    <message>
        <source>a status request</source>
        <translation>eine Statusabfrage</translation>
    </message>
    <message>
        <source>&quot;%1&quot; %2 (the machine takes it as %3 wherever it stands)</source>
        <translation>„%1“ %2 (die Maschine versteht es überall als %3)</translation>
    </message>
    <message>
        <source>comment &quot;(&quot; %1 not closed on its line</source>
        <translation>Kommentar „(“ %1 in seiner Zeile nicht geschlossen</translation>
    </message>
    <message>
        <source>&quot;)&quot; without its &quot;(&quot; %1</source>
        <translation>„)“ ohne sein „(“ %1</translation>
    </message>
    <message>
        <source>line %1 longer than %2 bytes</source>
        <translation>Zeile %1 länger als %2 Bytes</translation>
    </message>
    <message>
        <source>No job file to read.</source>
        <translation>Keine Auftragsdatei zu lesen.</translation>
    </message>
    <message>
        <source>The job file changed on disk; open it again.</source>
        <translation>Die Auftragsdatei hat sich auf der Festplatte geändert; öffnen Sie sie erneut.</translation>
    </message>
    <message>
        <source>the job has too many moves to draw (their path would take more than twice the file&apos;s size)</source>
        <translation>der Auftrag hat zu viele Bewegungen zum Zeichnen (ihr Pfad bräuchte mehr als die doppelte Dateigröße)</translation>
    </message>
    <message>
        <source>%1 has no number</source>
        <translation>%1 hat keine Zahl</translation>
    </message>
    <message>
        <source>the number of %1 is too long</source>
        <translation>die Zahl von %1 ist zu lang</translation>
    </message>
    <message>
        <source>unexpected character &apos;%1&apos;</source>
        <translation>unerwartetes Zeichen „%1“</translation>
    </message>
    <message>
        <source>feed F %1 is out of range</source>
        <translation>Vorschub F %1 liegt außerhalb des Bereichs</translation>
    </message>
    <message>
        <source>power S %1 is outside 0 to %2</source>
        <translation>Leistung S %1 liegt außerhalb von 0 bis %2</translation>
    </message>
    <message>
        <source>dwell P %1 is out of range</source>
        <translation>Verweilzeit P %1 liegt außerhalb des Bereichs</translation>
    </message>
    <message>
        <source>G92 offset is out of range</source>
        <translation>G92-Versatz liegt außerhalb des Bereichs</translation>
    </message>
    <message>
        <source>the move goes to %1 %2 mm, beyond ±%3 mm</source>
        <translation>die Bewegung führt nach %1 %2 mm, jenseits von ±%3 mm</translation>
    </message>
    <message>
        <source>arc outside the XY plane (G18, G19)</source>
        <translation>Bogen außerhalb der XY-Ebene (G18, G19)</translation>
    </message>
    <message>
        <source>arc from an unknown position (after a return to a stored position)</source>
        <translation>Bogen von einer unbekannten Position (nach der Rückkehr zu einer gespeicherten Position)</translation>
    </message>
    <message>
        <source>arc radius R %1 is out of range</source>
        <translation>Bogenradius R %1 liegt außerhalb des Bereichs</translation>
    </message>
    <message>
        <source>arc by R that ends where it starts</source>
        <translation>Bogen mit R, der endet, wo er beginnt</translation>
    </message>
    <message>
        <source>arc radius R %1 is too small to reach its end</source>
        <translation>Bogenradius R %1 ist zu klein, um sein Ende zu erreichen</translation>
    </message>
    <message>
        <source>arc centre I %1 J %2 is out of range</source>
        <translation>Bogenmittelpunkt I %1 J %2 liegt außerhalb des Bereichs</translation>
    </message>
    <message>
        <source>arc of radius 0</source>
        <translation>Bogen mit Radius 0</translation>
    </message>
    <message>
        <source>the arc&apos;s end lies %1 mm off its circle</source>
        <translation>das Ende des Bogens liegt %1 mm neben seinem Kreis</translation>
    </message>
    <message>
        <source>arc with neither I, J nor R</source>
        <translation>Bogen ohne I, J und R</translation>
    </message>
    <message>
        <source>the arc reaches beyond ±%1 mm</source>
        <translation>der Bogen reicht über ±%1 mm hinaus</translation>
    </message>
    <message>
        <source>line %1: %2</source>
        <translation>Zeile %1: %2</translation>
    </message>
    <message>
        <source>line %1, column %2: %3</source>
        <translation>Zeile %1, Spalte %2: %3</translation>
    </message>
    <message>
        <source>The job was stopped: %1</source>
        <translation>Der Auftrag wurde angehalten: %1</translation>
    </message>
    <message>
        <source>a limit switch was hit</source>
        <translation>ein Endschalter wurde ausgelöst</translation>
    </message>
    <message>
        <source>the chiller went off</source>
        <translation>die Kühlung ist ausgefallen</translation>
    </message>
    <message>
        <source>%1 (no reply from the machine)</source>
        <translation>%1 (keine Antwort von der Maschine)</translation>
    </message>
    <message>
        <source>STM Firmware Write Error :: send data failed on send metadata.</source>
        <translation>STM-Firmware-Schreibfehler :: Senden der Metadaten fehlgeschlagen.</translation>
    </message>
    <message>
        <source>STM Firmware Write Error :: send data failed on send data.</source>
        <translation>STM-Firmware-Schreibfehler :: Senden der Daten fehlgeschlagen.</translation>
    </message>
    <message>
        <source>STM Firmware Write Error :: write data failed on write data.</source>
        <translation>STM-Firmware-Schreibfehler :: Schreiben der Daten fehlgeschlagen.</translation>
    </message>
    <message>
        <source>ESP Firmware Write Error :: send meta data failed on send meta data.</source>
        <translation>ESP-Firmware-Schreibfehler :: Senden der Metadaten fehlgeschlagen.</translation>
    </message>
    <message>
        <source>ESP Firmware Write Error :: send data failed on send data.</source>
        <translation>ESP-Firmware-Schreibfehler :: Senden der Daten fehlgeschlagen.</translation>
    </message>
    <message>
        <source>ESP Firmware Write Error :: write data failed on write data.</source>
        <translation>ESP-Firmware-Schreibfehler :: Schreiben der Daten fehlgeschlagen.</translation>
    </message>
    <message>
        <source>Job not started from line %1: %2.</source>
        <translation>Auftrag nicht ab Zeile %1 gestartet: %2.</translation>
    </message>
    <message>
        <source>a point of the alignment is not a number</source>
        <translation>ein Punkt der Ausrichtung ist keine Zahl</translation>
    </message>
    <message>
        <source>the two points of a pair lie less than %1 mm apart: pick points further apart</source>
        <translation>die beiden Punkte eines Paars liegen weniger als %1 mm auseinander: Punkte weiter auseinander wählen</translation>
    </message>
    <message>
        <source>line %1 holds G%2, a return to a position stored in the machine, which does not move with the job: a job with it cannot be placed</source>
        <translation>Zeile %1 enthält G%2, eine Rückkehr zu einer in der Maschine gespeicherten Position, die sich nicht mit dem Auftrag bewegt: Ein Auftrag damit kann nicht platziert werden</translation>
    </message>
    <message>
        <source>line %1 holds G53, a move in the machine&apos;s own coordinates, which do not move with the job: a job with it cannot be placed</source>
        <translation>Zeile %1 enthält G53, eine Bewegung in den eigenen Koordinaten der Maschine, die sich nicht mit dem Auftrag bewegen: Ein Auftrag damit kann nicht platziert werden</translation>
    </message>
    <message>
        <source>line %1 cannot be placed: %2</source>
        <translation>Zeile %1 kann nicht platziert werden: %2</translation>
    </message>
    <message>
        <source>line %1 cannot be placed: written anew it does not reach its placed end</source>
        <translation>Zeile %1 kann nicht platziert werden: Neu geschrieben erreicht sie ihr platziertes Ende nicht</translation>
    </message>
    <message>
        <source>the placement&apos;s figures are not numbers</source>
        <translation>die Werte der Platzierung sind keine Zahlen</translation>
    </message>
    <message>
        <source>a scan is under way</source>
        <translation>ein Scan läuft</translation>
    </message>
    <message>
        <source>only the camera machine has a camera</source>
        <translation>nur die Kameramaschine hat eine Kamera</translation>
    </message>
    <message>
        <source>the camera is not calibrated: calibrate it first</source>
        <translation>die Kamera ist nicht kalibriert: zuerst kalibrieren</translation>
    </message>
    <message>
        <source>the camera cannot reach any of that part of the bed</source>
        <translation>die Kamera erreicht nichts von diesem Teil des Arbeitsfelds</translation>
    </message>
    <message>
        <source>a bed scan</source>
        <translation>ein Scan des Arbeitsfelds</translation>
    </message>
    <message>
        <source>the machine is busy</source>
        <translation>die Maschine ist beschäftigt</translation>
    </message>
    <message>
        <source>Scan stopped.</source>
        <translation>Scan angehalten.</translation>
    </message>
    <message>
        <source>The machine was disconnected; the scan ended.</source>
        <translation>Die Maschine wurde getrennt; der Scan ist beendet.</translation>
    </message>
    <message>
        <source>The machine refused the scan&apos;s request: %1</source>
        <translation>Die Maschine hat die Anfrage des Scans abgelehnt: %1</translation>
    </message>
    <message>
        <source>Putting the last pictures in…</source>
        <translation>Füge die letzten Bilder ein…</translation>
    </message>
    <message>
        <source>the head may have missed steps near X %1, Y %2</source>
        <translation>der Kopf hat bei X %1, Y %2 vielleicht Schritte verloren</translation>
    </message>
    <message>
        <source>Scanned: %1 pictures, %2 missing, %3 shift warnings.</source>
        <translation>Gescannt: %1 Bilder, %2 fehlend, %3 Warnungen wegen Versatz.</translation>
    </message>
    <message>
        <source>Looking for the cross where the head stands…</source>
        <translation>Suche das Kreuz dort, wo der Kopf steht…</translation>
    </message>
    <message>
        <source>Stop was pressed</source>
        <translation>Stopp wurde gedrückt</translation>
    </message>
    <message>
        <source>The calibration cannot begin: %1.</source>
        <translation>Die Kalibrierung kann nicht beginnen: %1.</translation>
    </message>
    <message>
        <source>a camera calibration</source>
        <translation>eine Kamerakalibrierung</translation>
    </message>
    <message>
        <source>the camera is measuring (%1)</source>
        <translation>die Kamera misst (%1)</translation>
    </message>
    <message>
        <source>the camera is measuring</source>
        <translation>die Kamera misst</translation>
    </message>
    <message>
        <source>the camera run has ended</source>
        <translation>der Kameralauf ist beendet</translation>
    </message>
    <message>
        <source>the machine was disconnected</source>
        <translation>die Verbindung zur Maschine wurde getrennt</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Camera &amp;Calibration…</source>
        <translation>&amp;Kamerakalibrierung…</translation>
    </message>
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
    <message>
        <source>&amp;Open Job…</source>
        <translation>Auftrag ö&amp;ffnen…</translation>
    </message>
    <message>
        <source>&amp;Job…</source>
        <translation>&amp;Auftrag…</translation>
    </message>
    <message>
        <source>&amp;Move Head…</source>
        <translation>Kopf &amp;bewegen…</translation>
    </message>
    <message>
        <source>&lt;h3&gt;Lensivo %1&lt;/h3&gt;&lt;p&gt;Focus view and tools for laser engravers.&lt;/p&gt;&lt;p&gt;Qt %2 (built with %3), OpenCV %4&lt;/p&gt;&lt;p&gt;&lt;b&gt;Keyboard shortcuts&lt;/b&gt;&lt;br&gt;Ctrl+Return Start or stop capturing&lt;br&gt;Ctrl+O Open Job…&lt;br&gt;Ctrl+S Save Picture…&lt;br&gt;Ctrl+J Job&lt;br&gt;Ctrl+M Move Head&lt;br&gt;Ctrl+D Debug Console&lt;br&gt;Ctrl+Q Quit&lt;/p&gt;&lt;p&gt;&lt;b&gt;In the debug console&lt;/b&gt;&lt;br&gt;Ctrl+Return Start, Esc Stop, Ctrl+H Origin&lt;br&gt;F5 Update Console Log, Ctrl+L Reset, Ctrl+E enable&lt;/p&gt;</source>
        <translation>&lt;h3&gt;Lensivo %1&lt;/h3&gt;&lt;p&gt;Fokusansicht und Werkzeuge für Lasergravierer.&lt;/p&gt;&lt;p&gt;Qt %2 (gebaut mit %3), OpenCV %4&lt;/p&gt;&lt;p&gt;&lt;b&gt;Tastenkürzel&lt;/b&gt;&lt;br&gt;Strg+Eingabe Aufnahme starten oder beenden&lt;br&gt;Strg+O Auftrag öffnen…&lt;br&gt;Strg+S Bild speichern…&lt;br&gt;Strg+J Auftrag&lt;br&gt;Strg+M Kopf bewegen&lt;br&gt;Strg+D Debug-Konsole&lt;br&gt;Strg+Q Beenden&lt;/p&gt;&lt;p&gt;&lt;b&gt;In der Debug-Konsole&lt;/b&gt;&lt;br&gt;Strg+Eingabe Start, Esc Stopp, Strg+H Nullpunkt&lt;br&gt;F5 Konsolenprotokoll aktualisieren, Strg+L Leeren, Strg+E aktiv&lt;/p&gt;</translation>
    </message>
    <message>
        <source>Recent &amp;Jobs</source>
        <translation>&amp;Letzte Aufträge</translation>
    </message>
    <message>
        <source>No jobs opened yet</source>
        <translation>Noch keine Aufträge geöffnet</translation>
    </message>
</context>
<context>
    <name>MovePanel</name>
    <message>
        <source>Move Head</source>
        <translation>Kopf bewegen</translation>
    </message>
    <message>
        <source>%1 mm</source>
        <translation>%1 mm</translation>
    </message>
    <message>
        <source>S&amp;tep:</source>
        <translation>Schri&amp;tt:</translation>
    </message>
    <message>
        <source>X-</source>
        <translation>X-</translation>
    </message>
    <message>
        <source>X+</source>
        <translation>X+</translation>
    </message>
    <message>
        <source>Y+</source>
        <translation>Y+</translation>
    </message>
    <message>
        <source>Y-</source>
        <translation>Y-</translation>
    </message>
    <message>
        <source>One step of the chosen size; the arrow keys do the same.</source>
        <translation>Ein Schritt der gewählten Größe; die Pfeiltasten tun dasselbe.</translation>
    </message>
    <message>
        <source> mm</source>
        <translation> mm</translation>
    </message>
    <message>
        <source>&amp;X:</source>
        <translation>&amp;X:</translation>
    </message>
    <message>
        <source>&amp;Y:</source>
        <translation>&amp;Y:</translation>
    </message>
    <message>
        <source>&amp;Go To</source>
        <translation>&amp;Anfahren</translation>
    </message>
    <message>
        <source>Move &amp;Here</source>
        <translation>&amp;Hierhin</translation>
    </message>
    <message>
        <source>&amp;Stop</source>
        <translation>&amp;Stopp</translation>
    </message>
    <message>
        <source>Not moved: %1.</source>
        <translation>Nicht bewegt: %1.</translation>
    </message>
    <message>
        <source>Not moved: X %1, Y %2 mm is off the bed.</source>
        <translation>Nicht bewegt: X %1, Y %2 mm liegt außerhalb des Betts.</translation>
    </message>
    <message>
        <source>Not moved: calibrate the camera first.</source>
        <translation>Nicht bewegt: Kalibrieren Sie zuerst die Kamera.</translation>
    </message>
    <message>
        <source>Not moved: the point clicked (X %1, Y %2 mm) is off the bed.</source>
        <translation>Nicht bewegt: Der angeklickte Punkt (X %1, Y %2 mm) liegt außerhalb des Betts.</translation>
    </message>
    <message>
        <source>Stopped.</source>
        <translation>Angehalten.</translation>
    </message>
    <message>
        <source>Moving…</source>
        <translation>Bewegt sich…</translation>
    </message>
    <message>
        <source>calibrate the camera first</source>
        <translation>zuerst die Kamera kalibrieren</translation>
    </message>
    <message>
        <source>click the point on the camera picture first (a double-click moves at once)</source>
        <translation>zuerst den Punkt im Kamerabild anklicken (ein Doppelklick fährt sofort hin)</translation>
    </message>
    <message>
        <source>Brings the point chosen on the camera picture under the laser.</source>
        <translation>Bringt den im Kamerabild gewählten Punkt unter den Laser.</translation>
    </message>
    <message>
        <source>Moves are shut: %1.</source>
        <translation>Bewegen nicht möglich: %1.</translation>
    </message>
    <message>
        <source>Move Here: calibrate the camera first.</source>
        <translation>Hierhin: zuerst die Kamera kalibrieren.</translation>
    </message>
    <message>
        <source>Head at X %1, Y %2 mm on the bed</source>
        <translation>Kopf bei X %1, Y %2 mm auf dem Bett</translation>
    </message>
    <message>
        <source>Head position not known: no machine connected</source>
        <translation>Kopfposition unbekannt: keine Maschine verbunden</translation>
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
<context>
    <name>QObject</name>
    <message>
        <source>%1 bytes</source>
        <translation>%1 Bytes</translation>
    </message>
    <message>
        <source>%1 KB</source>
        <translation>%1 KB</translation>
    </message>
    <message>
        <source>%1 MB</source>
        <translation>%1 MB</translation>
    </message>
    <message>
        <source>%1 GB</source>
        <translation>%1 GB</translation>
    </message>
    <message>
        <source>unknown</source>
        <translation>unbekannt</translation>
    </message>
    <message>
        <source>%1 h %2 min</source>
        <translation>%1 h %2 min</translation>
    </message>
    <message>
        <source>%1 min %2 s</source>
        <translation>%1 min %2 s</translation>
    </message>
    <message>
        <source>%1 s</source>
        <translation>%1 s</translation>
    </message>
    <message>
        <source>X %1 to %2 mm, Y %3 to %4 mm</source>
        <translation>X %1 bis %2 mm, Y %3 bis %4 mm</translation>
    </message>
    <message>
        <source>Job not started: %1.</source>
        <translation>Auftrag nicht gestartet: %1.</translation>
    </message>
    <message>
        <source>Not stopped: %1.</source>
        <translation>Nicht gestoppt: %1.</translation>
    </message>
    <message>
        <source>Not paused or resumed: %1.</source>
        <translation>Nicht angehalten oder fortgesetzt: %1.</translation>
    </message>
    <message>
        <source>Not framed: %1.</source>
        <translation>Nicht umfahren: %1.</translation>
    </message>
    <message>
        <source>Not sent: %1.</source>
        <translation>Nicht gesendet: %1.</translation>
    </message>
</context>
</TS>
