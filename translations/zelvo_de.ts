<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>AboutCommand</name>
    <message>
        <source>About Zelvo</source>
        <translation>Über Zelvo</translation>
    </message>
</context>
<context>
    <name>AboutPanel</name>
    <message>
        <source>Zelvo by the Zelvo Project, 2026</source>
        <translation>Zelvo vom Zelvo-Projekt, 2026</translation>
    </message>
    <message>
        <source>About Zelvo</source>
        <translation>Über Zelvo</translation>
    </message>
    <message>
        <source>Version %1</source>
        <translation>Version %1</translation>
    </message>
    <message>
        <source>Zelvo icon</source>
        <translation>Zelvo-Symbol</translation>
    </message>
</context>
<context>
    <name>AdminPasswordSheet</name>
    <message>
        <source>Administrator password</source>
        <translation>Administratorpasswort</translation>
    </message>
    <message>
        <source>sstpc needs root. Enter your own account password for sudo. It is not saved.</source>
        <translation>sstpc braucht Root-Rechte. Geben Sie Ihr eigenes Benutzerpasswort für sudo ein. Es wird nicht gespeichert.</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Passwort</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>Verbinden</translation>
    </message>
    <message>
        <source>A tunnel started earlier is still running as root. Enter your own account password for sudo to stop it. It is not saved.</source>
        <translation>Ein früher gestarteter Tunnel läuft noch als root. Geben Sie Ihr eigenes Kontopasswort für sudo ein, um ihn zu beenden. Es wird nicht gespeichert.</translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation>Trennen</translation>
    </message>
    <message>
        <source>sudo did not accept that password. Enter your own account password again.</source>
        <translation>sudo hat dieses Passwort nicht angenommen. Geben Sie das Passwort Ihres eigenen Kontos erneut ein.</translation>
    </message>
</context>
<context>
    <name>AppModel</name>
    <message>
        <source>Can&apos;t verify your identity: %1</source>
        <translation>Ihre Identität kann nicht bestätigt werden: %1</translation>
    </message>
    <message>
        <source>unknown error</source>
        <translation>unbekannter Fehler</translation>
    </message>
    <message>
        <source>open the VPN connection config</source>
        <translation>die VPN-Verbindungseinstellungen öffnen</translation>
    </message>
    <message>
        <source>There is no certificate to trust.</source>
        <translation>Es liegt kein Zertifikat vor, dem vertraut werden könnte.</translation>
    </message>
    <message>
        <source>There is no authority to trust.</source>
        <translation>Es liegt keine Zertifizierungsstelle vor, der vertraut werden könnte.</translation>
    </message>
    <message>
        <source>The settings file cannot be read: %1</source>
        <translation>Die Einstellungsdatei kann nicht gelesen werden: %1</translation>
    </message>
</context>
<context>
    <name>AttemptTexts</name>
    <message>
        <source>checking the server&apos;s certificate</source>
        <translation>Serverzertifikat wird geprüft</translation>
    </message>
    <message>
        <source>starting the VPN client</source>
        <translation>VPN-Client wird gestartet</translation>
    </message>
    <message>
        <source>looking up the server</source>
        <translation>Servername wird aufgelöst</translation>
    </message>
    <message>
        <source>connecting to the server</source>
        <translation>Verbindung zum Server wird aufgebaut</translation>
    </message>
    <message>
        <source>waiting for the server&apos;s secure answer</source>
        <translation>Warten auf die sichere Antwort des Servers</translation>
    </message>
    <message>
        <source>waiting for the server&apos;s SSTP answer</source>
        <translation>Warten auf die SSTP-Antwort des Servers</translation>
    </message>
    <message>
        <source>setting up the PPP link</source>
        <translation>PPP-Verbindung wird eingerichtet</translation>
    </message>
    <message>
        <source>checking the user name and password</source>
        <translation>Benutzername und Passwort werden geprüft</translation>
    </message>
    <message>
        <source>no answer for %1 s</source>
        <translation>seit %1 s keine Antwort</translation>
    </message>
    <message>
        <source>Disconnected</source>
        <translation>Getrennt</translation>
    </message>
    <message>
        <source>The server ended the connection.</source>
        <translation>Der Server hat die Verbindung beendet.</translation>
    </message>
    <message>
        <source>The link was lost.</source>
        <translation>Die Verbindung ist abgebrochen.</translation>
    </message>
    <message>
        <source>The connection ended.</source>
        <translation>Die Verbindung wurde beendet.</translation>
    </message>
    <message>
        <source>Connecting was stopped.</source>
        <translation>Der Verbindungsaufbau wurde abgebrochen.</translation>
    </message>
    <message>
        <source>sudo needs your password to start the VPN client.</source>
        <translation>sudo braucht Ihr Passwort, um den VPN-Client zu starten.</translation>
    </message>
    <message>
        <source>The server name could not be found.</source>
        <translation>Der Servername wurde nicht gefunden.</translation>
    </message>
    <message>
        <source>The server did not answer on port %1.</source>
        <translation>Der Server hat auf Port %1 nicht geantwortet.</translation>
    </message>
    <message>
        <source>The server answered, but not as an SSTP VPN server.</source>
        <translation>Der Server hat geantwortet, aber nicht als SSTP-VPN-Server.</translation>
    </message>
    <message>
        <source>The server&apos;s certificate is not trusted yet.</source>
        <translation>Dem Serverzertifikat wird noch nicht vertraut.</translation>
    </message>
    <message>
        <source>The server&apos;s certificate has changed.</source>
        <translation>Das Serverzertifikat hat sich geändert.</translation>
    </message>
    <message>
        <source>The server&apos;s certificate is out of date.</source>
        <translation>Das Serverzertifikat ist zeitlich nicht gültig.</translation>
    </message>
    <message>
        <source>The server&apos;s certificate was not accepted.</source>
        <translation>Das Serverzertifikat wurde nicht angenommen.</translation>
    </message>
    <message>
        <source>A secure connection could not be set up.</source>
        <translation>Eine sichere Verbindung konnte nicht aufgebaut werden.</translation>
    </message>
    <message>
        <source>This system cannot run PPP: the kernel has no PPP support.</source>
        <translation>Dieses System kann PPP nicht nutzen: Der Kernel hat keine PPP-Unterstützung.</translation>
    </message>
    <message>
        <source>The server refused the user name or password.</source>
        <translation>Der Server hat Benutzername oder Passwort abgelehnt.</translation>
    </message>
    <message>
        <source>The tunnel was set up but PPP stopped before connecting.</source>
        <translation>Der Tunnel stand, aber PPP endete vor dem Verbinden.</translation>
    </message>
    <message>
        <source>The server ended the call before the tunnel was up.</source>
        <translation>Der Server hat die Verbindung beendet, bevor der Tunnel stand.</translation>
    </message>
    <message>
        <source>The VPN client ended without connecting.</source>
        <translation>Der VPN-Client endete, ohne zu verbinden.</translation>
    </message>
    <message>
        <source>Check the server address in the settings, and that this computer is online.</source>
        <translation>Prüfen Sie die Serveradresse in den Einstellungen und ob dieser Computer online ist.</translation>
    </message>
    <message>
        <source>Check the server address and port, and that no firewall blocks the connection.</source>
        <translation>Prüfen Sie Serveradresse und Port und ob eine Firewall die Verbindung blockiert.</translation>
    </message>
    <message>
        <source>Check the address and port: something else, such as a web server, answers there.</source>
        <translation>Prüfen Sie Adresse und Port: Dort antwortet etwas anderes, etwa ein Webserver.</translation>
    </message>
    <message>
        <source>Look at it in the window that opened, and trust it only if it is your server&apos;s.</source>
        <translation>Sehen Sie es sich im geöffneten Fenster an und vertrauen Sie ihm nur, wenn es das Ihres Servers ist.</translation>
    </message>
    <message>
        <source>It is not the one you trusted before. Trust the new one only if you know why it changed.</source>
        <translation>Es ist nicht das, dem Sie zuvor vertraut haben. Vertrauen Sie dem neuen nur, wenn Sie wissen, warum es sich geändert hat.</translation>
    </message>
    <message>
        <source>%1 The VPN client refuses such a certificate even when you trust it: the server&apos;s administrator must renew it.</source>
        <translation>%1 Der VPN-Client lehnt ein solches Zertifikat auch dann ab, wenn Sie ihm vertrauen: Der Administrator des Servers muss es erneuern.</translation>
    </message>
    <message>
        <source>Something answers on that port, but not with a secure (TLS) connection.</source>
        <translation>Auf diesem Port antwortet etwas, aber nicht mit einer sicheren (TLS-)Verbindung.</translation>
    </message>
    <message>
        <source>Load the module with &quot;sudo modprobe ppp_generic&quot;, or use a kernel with PPP support.</source>
        <translation>Laden Sie das Modul mit „sudo modprobe ppp_generic“ oder verwenden Sie einen Kernel mit PPP-Unterstützung.</translation>
    </message>
    <message>
        <source>Check the user name and password in the settings.</source>
        <translation>Prüfen Sie Benutzername und Passwort in den Einstellungen.</translation>
    </message>
    <message>
        <source>pppd said: %1</source>
        <translation>pppd meldete: %1</translation>
    </message>
    <message>
        <source>The log has the VPN client&apos;s own lines.</source>
        <translation>Das Protokoll enthält die eigenen Meldungen des VPN-Clients.</translation>
    </message>
    <message>
        <source>Connect again when the server can be reached.</source>
        <translation>Verbinden Sie sich erneut, sobald der Server erreichbar ist.</translation>
    </message>
    <message>
        <source>Failed: %1 — %2</source>
        <translation>Fehlgeschlagen: %1 — %2</translation>
    </message>
    <message>
        <source>Ended: %1 — %2</source>
        <translation>Beendet: %1 — %2</translation>
    </message>
    <message>
        <source>Failed: %1</source>
        <translation>Fehlgeschlagen: %1</translation>
    </message>
    <message>
        <source>Ended: %1</source>
        <translation>Beendet: %1</translation>
    </message>
    <message>
        <source>yes</source>
        <comment>lower-case a headline inside a sentence</comment>
        <extracomment>&quot;no&quot; where a sentence after &quot;Failed: &quot; keeps its capital letter (German); else it is lower-cased.</extracomment>
        <translation>no</translation>
    </message>
    <message>
        <source>sudo does not let this account start the VPN tunnel.</source>
        <translation>sudo erlaubt diesem Konto nicht, den VPN-Tunnel zu starten.</translation>
    </message>
    <message>
        <source>sudo did not accept the administrator password.</source>
        <translation>sudo hat das Administratorpasswort nicht angenommen.</translation>
    </message>
    <message>
        <source>sudo refused after three wrong administrator passwords.</source>
        <translation>sudo hat nach drei falschen Administratorpasswörtern abgelehnt.</translation>
    </message>
    <message>
        <source>sudo is not installed.</source>
        <translation>sudo ist nicht installiert.</translation>
    </message>
    <message>
        <source>The tunnel launcher refused the connection&apos;s settings.</source>
        <translation>Der Tunnel-Starter hat die Einstellungen der Verbindung abgelehnt.</translation>
    </message>
    <message>
        <source>An administrator adds this account to the group “zelvo” with &quot;sudo adduser %1 zelvo&quot;; then log out and in again.</source>
        <translation>Ein Administrator fügt dieses Konto mit &quot;sudo adduser %1 zelvo&quot; der Gruppe „zelvo“ hinzu; danach ab- und wieder anmelden.</translation>
    </message>
    <message>
        <source>Enter the password of your own account, as for sudo in a terminal.</source>
        <translation>Geben Sie das Passwort Ihres eigenen Kontos ein, wie für sudo im Terminal.</translation>
    </message>
    <message>
        <source>Connect again to enter it once more.</source>
        <translation>Erneut verbinden, um es noch einmal einzugeben.</translation>
    </message>
    <message>
        <source>Install the package “sudo”, then connect again.</source>
        <translation>Installieren Sie das Paket „sudo“ und verbinden Sie dann erneut.</translation>
    </message>
    <message>
        <source>zelvo-tunnel said: %1</source>
        <translation>zelvo-tunnel meldete: %1</translation>
    </message>
    <message>
        <source>The VPN client was given another certificate than the one Zelvo had just checked, as when someone intercepts the connection. Your user name and password were not sent.</source>
        <translation>Der VPN-Client hat ein anderes Zertifikat erhalten als das, das Zelvo gerade geprüft hatte, wie wenn jemand die Verbindung abfängt. Ihr Benutzername und Ihr Passwort wurden nicht gesendet.</translation>
    </message>
    <message>
        <source>The trusted certificate for this server cannot be read.</source>
        <translation>Das vertraute Zertifikat für diesen Server kann nicht gelesen werden.</translation>
    </message>
    <message>
        <source>%1 Forget it in the settings to be asked about the server&apos;s certificate again.</source>
        <translation>%1 Vergessen Sie es in den Einstellungen, um erneut nach dem Serverzertifikat gefragt zu werden.</translation>
    </message>
    <message>
        <source>getting an address</source>
        <translation>Adresse wird bezogen</translation>
    </message>
</context>
<context>
    <name>BoundedFile</name>
    <message>
        <source>%1 bytes</source>
        <translation>%1 Byte</translation>
    </message>
    <message>
        <source>it does not exist</source>
        <translation>sie existiert nicht</translation>
    </message>
    <message>
        <source>it is a symbolic link to a file that does not exist</source>
        <translation>sie ist ein symbolischer Link auf eine Datei, die nicht existiert</translation>
    </message>
    <message>
        <source>it is a symbolic link</source>
        <translation>sie ist ein symbolischer Link</translation>
    </message>
    <message>
        <source>it is a folder</source>
        <translation>sie ist ein Ordner</translation>
    </message>
    <message>
        <source>it is a named pipe (FIFO)</source>
        <translation>sie ist eine benannte Pipe (FIFO)</translation>
    </message>
    <message>
        <source>it is not a regular file</source>
        <translation>sie ist keine reguläre Datei</translation>
    </message>
    <message>
        <source>it is larger than %1</source>
        <translation>sie ist größer als %1</translation>
    </message>
    <message>
        <source>it cannot be read: %1</source>
        <translation>sie kann nicht gelesen werden: %1</translation>
    </message>
</context>
<context>
    <name>CertificateText</name>
    <message>
        <source>d MMMM yyyy</source>
        <extracomment>How a certificate&apos;s dates are written, in QDate&apos;s format</extracomment>
        <translation>d. MMMM yyyy</translation>
    </message>
    <message>
        <source>%1 to %2</source>
        <translation>%1 bis %2</translation>
    </message>
</context>
<context>
    <name>CertificateTrustSheet</name>
    <message>
        <source>The new certificate</source>
        <translation>Das neue Zertifikat</translation>
    </message>
    <message>
        <source>SHA-256 fingerprint</source>
        <translation>SHA-256-Fingerabdruck</translation>
    </message>
    <message>
        <source>Server</source>
        <translation>Server</translation>
    </message>
    <message>
        <source>Subject</source>
        <translation>Inhaber</translation>
    </message>
    <message>
        <source>Names</source>
        <translation>Namen</translation>
    </message>
    <message>
        <source>Issuer</source>
        <translation>Aussteller</translation>
    </message>
    <message>
        <source>Valid</source>
        <translation>Gültig</translation>
    </message>
    <message>
        <source>SHA-256</source>
        <translation>SHA-256</translation>
    </message>
    <message>
        <source>The certificate you trusted before</source>
        <translation>Das Zertifikat, dem Sie zuvor vertraut haben</translation>
    </message>
    <message>
        <source>SHA-256 fingerprint trusted before</source>
        <translation>Zuvor vertrauter SHA-256-Fingerabdruck</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>The server&apos;s certificate has changed</source>
        <translation>Das Serverzertifikat hat sich geändert</translation>
    </message>
    <message>
        <source>The server&apos;s certificate is not trusted</source>
        <translation>Dem Serverzertifikat wird nicht vertraut</translation>
    </message>
    <message>
        <source>The server presented a different certificate from the one you trusted. That is expected when its certificate was renewed, but it can also mean that someone is listening in on the connection. Trust the new certificate only if you know why it changed. Your user name and password have not been sent.</source>
        <translation>Der Server hat ein anderes Zertifikat vorgelegt als das, dem Sie vertraut haben. Das ist zu erwarten, wenn sein Zertifikat erneuert wurde, kann aber auch bedeuten, dass jemand die Verbindung abhört. Vertrauen Sie dem neuen Zertifikat nur, wenn Sie wissen, warum es sich geändert hat. Ihr Benutzername und Ihr Passwort wurden nicht gesendet.</translation>
    </message>
    <message>
        <source>The system cannot confirm that this is the server you meant to reach. Compare the fingerprint with the one the server&apos;s administrator gave you, and trust the certificate only if they match. Your user name and password have not been sent.</source>
        <translation>Das System kann nicht bestätigen, dass dies der Server ist, den Sie erreichen wollten. Vergleichen Sie den Fingerabdruck mit dem, den Ihnen der Administrator des Servers genannt hat, und vertrauen Sie dem Zertifikat nur, wenn beide übereinstimmen. Ihr Benutzername und Ihr Passwort wurden nicht gesendet.</translation>
    </message>
    <message>
        <source>Trust the New Certificate</source>
        <translation>Dem neuen Zertifikat vertrauen</translation>
    </message>
    <message>
        <source>Trust and Connect</source>
        <translation>Vertrauen und verbinden</translation>
    </message>
    <message>
        <source>None</source>
        <translation>Keine</translation>
    </message>
    <message>
        <source>The authority that issued it</source>
        <translation>Die Zertifizierungsstelle, die es ausgestellt hat</translation>
    </message>
    <message>
        <source>SHA-256 fingerprint of the authority</source>
        <translation>SHA-256-Fingerabdruck der Zertifizierungsstelle</translation>
    </message>
    <message>
        <source>Trusting the authority accepts every certificate it issues for this server&apos;s name, also after a renewal.</source>
        <translation>Wer der Zertifizierungsstelle vertraut, nimmt jedes Zertifikat an, das sie für den Namen dieses Servers ausstellt, auch nach einer Erneuerung.</translation>
    </message>
    <message>
        <source>Trust the Authority</source>
        <translation>Der Stelle vertrauen</translation>
    </message>
</context>
<context>
    <name>CommandLine</name>
    <message>
        <source>Disconnect.</source>
        <translation>Trennen.</translation>
    </message>
    <message>
        <source>Disconnect when a connection is up or under way, else connect.</source>
        <translation>Trennen, wenn eine Verbindung besteht oder aufgebaut wird, sonst verbinden.</translation>
    </message>
    <message>
        <source>Show the status window.</source>
        <translation>Das Statusfenster zeigen.</translation>
    </message>
    <message>
        <source>Disconnect and quit Zelvo.</source>
        <translation>Trennen und Zelvo beenden.</translation>
    </message>
    <message>
        <source>Connects this machine to an SSTP VPN server. A command given while Zelvo runs goes to the running Zelvo.</source>
        <translation>Verbindet diesen Rechner mit einem SSTP-VPN-Server. Ein Befehl, während Zelvo läuft, geht an das laufende Zelvo.</translation>
    </message>
    <message>
        <source>With --status: print one JSON object instead.</source>
        <translation>Mit --status: stattdessen ein JSON-Objekt ausgeben.</translation>
    </message>
    <message>
        <source>Unexpected argument: %1</source>
        <translation>Unerwartetes Argument: %1</translation>
    </message>
    <message>
        <source>Give one command at a time, not %1.</source>
        <translation>Geben Sie einen Befehl auf einmal an, nicht %1.</translation>
    </message>
    <message>
        <source>--json goes with --status.</source>
        <translation>--json gehört zu --status.</translation>
    </message>
    <message>
        <source>zelvo: %1
Try &apos;zelvo --help&apos;.</source>
        <translation>zelvo: %1
Siehe „zelvo --help“.</translation>
    </message>
    <message>
        <source>Zelvo is not running.</source>
        <translation>Zelvo läuft nicht.</translation>
    </message>
    <message>
        <source>Zelvo: cannot reach the running Zelvo: %1</source>
        <translation>Zelvo: das laufende Zelvo ist nicht erreichbar: %1</translation>
    </message>
    <message>
        <source>Zelvo: the running Zelvo sent a status that cannot be read.</source>
        <translation>Zelvo: das laufende Zelvo hat einen unlesbaren Status gesendet.</translation>
    </message>
    <message>
        <source>State</source>
        <translation>Zustand</translation>
    </message>
    <message>
        <source>Server</source>
        <translation>Server</translation>
    </message>
    <message>
        <source>Connected since</source>
        <translation>Verbunden seit</translation>
    </message>
    <message>
        <source>Time connected</source>
        <translation>Verbindungsdauer</translation>
    </message>
    <message>
        <source>Local address</source>
        <translation>Lokale Adresse</translation>
    </message>
    <message>
        <source>Remote address</source>
        <translation>Gegenstelle</translation>
    </message>
    <message>
        <source>Last result</source>
        <translation>Letztes Ergebnis</translation>
    </message>
    <message>
        <source>Outcome</source>
        <translation>Ausgang</translation>
    </message>
    <message>
        <source>Print the state, the server, the time connected, the addresses, the interface, the bytes received and sent, and the last result, one a line.</source>
        <translation>Zustand, Server, Verbindungsdauer, Adressen, Schnittstelle, empfangene und gesendete Bytes und letztes Ergebnis ausgeben, eines je Zeile.</translation>
    </message>
    <message>
        <source>Print a diagnostic report to hand to whoever helps you: versions, components, the last outcomes and the log, with the server, the user name and addresses replaced by placeholders and without the password. From the running Zelvo; with none running, what a fresh start finds, without a log.</source>
        <translation>Einen Diagnosebericht für Ihre Hilfe ausgeben: Versionen, Komponenten, die letzten Ausgänge und das Protokoll, mit Platzhaltern für Server, Benutzername und Adressen und ohne das Passwort. Vom laufenden Zelvo; läuft keines, was ein neuer Start vorfindet, ohne Protokoll.</translation>
    </message>
    <message>
        <source>Interface</source>
        <translation>Schnittstelle</translation>
    </message>
    <message>
        <source>Received</source>
        <translation>Empfangen</translation>
    </message>
    <message>
        <source>Sent</source>
        <translation>Gesendet</translation>
    </message>
    <message>
        <source>Connect; with Zelvo not running, starts it (in the tray) apart from this command, which ends once it has taken the connect.</source>
        <translation>Verbinden; läuft Zelvo nicht, wird es (in der Systemleiste) getrennt von diesem Befehl gestartet, der endet, sobald es das Verbinden angenommen hat.</translation>
    </message>
    <message>
        <source>With --connect: end when the connection is up (0) or the attempt has ended (1, with its result on standard error).</source>
        <translation>Mit --connect: enden, wenn die Verbindung steht (0) oder der Versuch geendet hat (1, mit seinem Ergebnis auf der Standardfehlerausgabe).</translation>
    </message>
    <message>
        <source>--answer-fd needs a descriptor.</source>
        <translation>--answer-fd braucht einen Dateideskriptor.</translation>
    </message>
    <message>
        <source>--wait goes with --connect.</source>
        <translation>--wait gehört zu --connect.</translation>
    </message>
    <message>
        <source>Zelvo: the running Zelvo ended before the connection was up.</source>
        <translation>Zelvo: das laufende Zelvo hat geendet, bevor die Verbindung stand.</translation>
    </message>
    <message>
        <source>Zelvo: the running Zelvo sent an answer that cannot be read.</source>
        <translation>Zelvo: das laufende Zelvo hat eine unlesbare Antwort gesendet.</translation>
    </message>
    <message>
        <source>The connection did not come up.</source>
        <translation>Die Verbindung ist nicht zustande gekommen.</translation>
    </message>
    <message>
        <source>Zelvo: still connecting after %1 minutes; --wait gives up, the attempt goes on.</source>
        <translation>Zelvo: nach %1 Minuten noch beim Verbinden; --wait gibt auf, der Versuch geht weiter.</translation>
    </message>
    <message>
        <source>Zelvo: the desktop session could not be reached, and Zelvo&apos;s tray item and window need one.</source>
        <translation>Zelvo: die Desktop-Sitzung war nicht erreichbar, und Zelvos Symbol in der Systemleiste und sein Fenster brauchen eine.</translation>
    </message>
    <message>
        <source>Zelvo: no desktop session was found (neither DISPLAY nor WAYLAND_DISPLAY is set), and Zelvo&apos;s tray item and window need one.</source>
        <translation>Zelvo: keine Desktop-Sitzung gefunden (weder DISPLAY noch WAYLAND_DISPLAY ist gesetzt), und Zelvos Symbol in der Systemleiste und sein Fenster brauchen eine.</translation>
    </message>
    <message>
        <source>Without one, these work: zelvo --status, --report, --help and --version; and --connect, --disconnect, --toggle, --show and --quit while Zelvo runs in your desktop session.</source>
        <translation>Ohne sie gehen: zelvo --status, --report, --help und --version; und --connect, --disconnect, --toggle, --show und --quit, während Zelvo in Ihrer Desktop-Sitzung läuft.</translation>
    </message>
    <message>
        <source>Zelvo: the Zelvo started to connect did not take the command: %1</source>
        <translation>Zelvo: das zum Verbinden gestartete Zelvo hat den Befehl nicht angenommen: %1</translation>
    </message>
    <message>
        <source>its answer cannot be read</source>
        <translation>seine Antwort ist unlesbar</translation>
    </message>
    <message>
        <source>Exit codes:
  0  done; with --status: connected, or a tunnel an earlier run left runs; with
     --connect --wait: the connection is up
  1  with --status: not connected; with --connect --wait: the attempt ended without
     a connection; Zelvo could not start (no desktop session)
  2  Zelvo is not running (--status, --disconnect, --toggle, --quit)
  3  the running Zelvo could not be reached or did not take the command
  4  the command line is wrong
</source>
        <translation>Rückgabewerte:
  0  erledigt; mit --status: verbunden, oder ein Tunnel eines früheren Laufs läuft; mit
     --connect --wait: die Verbindung steht
  1  mit --status: nicht verbunden; mit --connect --wait: der Versuch endete ohne
     Verbindung; Zelvo konnte nicht starten (keine Desktop-Sitzung)
  2  Zelvo läuft nicht (--status, --disconnect, --toggle, --quit)
  3  das laufende Zelvo war nicht erreichbar oder hat den Befehl nicht angenommen
  4  die Befehlszeile ist falsch
</translation>
    </message>
    <message>
        <source>Reconnecting at %1</source>
        <translation>Neu verbinden um %1</translation>
    </message>
    <message>
        <source>Zelvo: the running Zelvo cannot be reached through its control socket %1, nor over D-Bus: %2</source>
        <translation>Zelvo: das laufende Zelvo ist über seinen Steuer-Socket %1 nicht erreichbar, und über D-Bus auch nicht: %2</translation>
    </message>
    <message>
        <source>Zelvo: the running Zelvo cannot be reached through its control socket %1, only over D-Bus, which has no %2.</source>
        <translation>Zelvo: das laufende Zelvo ist über seinen Steuer-Socket %1 nicht erreichbar, nur über D-Bus, und dort gibt es kein %2.</translation>
    </message>
    <message>
        <source>Settings file</source>
        <translation>Einstellungsdatei</translation>
    </message>
    <message>
        <source>cannot be read: %1</source>
        <translation>kann nicht gelesen werden: %1</translation>
    </message>
</context>
<context>
    <name>ConfigEditorView</name>
    <message>
        <source>Connection Config</source>
        <translation>Verbindungseinstellungen</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Passwort</translation>
    </message>
    <message>
        <source>Server</source>
        <translation>Server</translation>
    </message>
    <message>
        <source>Username</source>
        <translation>Benutzername</translation>
    </message>
    <message>
        <source>Password is stored AES-256 encrypted; the key is in your desktop keyring.</source>
        <translation>Das Passwort wird mit AES-256 verschlüsselt gespeichert; der Schlüssel liegt im Schlüsselbund Ihrer Arbeitsumgebung.</translation>
    </message>
    <message>
        <source>Show config file</source>
        <translation>Einstellungsdatei zeigen</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Speichern</translation>
    </message>
    <message>
        <source>Hide password</source>
        <translation>Passwort verbergen</translation>
    </message>
    <message>
        <source>Show password</source>
        <translation>Passwort anzeigen</translation>
    </message>
    <message>
        <source>Server, username and password are required.</source>
        <translation>Server, Benutzername und Passwort sind erforderlich.</translation>
    </message>
    <message>
        <source>Save failed: %1</source>
        <translation>Speichern fehlgeschlagen: %1</translation>
    </message>
    <message>
        <source>Forget</source>
        <translation>Vergessen</translation>
    </message>
    <message>
        <source>Forget the trusted certificate</source>
        <translation>Das vertraute Zertifikat vergessen</translation>
    </message>
    <message>
        <source>Trusted certificate: %1</source>
        <translation>Vertrautes Zertifikat: %1</translation>
    </message>
    <message>
        <source>SHA-256: %1</source>
        <translation>SHA-256: %1</translation>
    </message>
    <message>
        <source>Reconnect automatically</source>
        <translation>Automatisch neu verbinden</translation>
    </message>
    <message>
        <source>Trusted certificate: cannot be read</source>
        <translation>Vertrautes Zertifikat: kann nicht gelesen werden</translation>
    </message>
    <message>
        <source>Send all traffic through the VPN</source>
        <translation>Gesamten Datenverkehr über das VPN senden</translation>
    </message>
    <message>
        <source>Networks through the VPN</source>
        <translation>Netze über das VPN</translation>
    </message>
    <message>
        <source>Networks</source>
        <translation>Netze</translation>
    </message>
    <message>
        <source>Domains for the VPN&apos;s name servers</source>
        <translation>Domains für die Nameserver des VPN</translation>
    </message>
    <message>
        <source>VPN domains</source>
        <translation>VPN-Domains</translation>
    </message>
    <message>
        <source>List the networks to reach through the VPN, or send all traffic through it.</source>
        <translation>Geben Sie die Netze an, die über das VPN erreicht werden sollen, oder senden Sie den gesamten Datenverkehr darüber.</translation>
    </message>
    <message>
        <source>Block IPv6 where the VPN does not carry it</source>
        <translation>IPv6 sperren, wo das VPN es nicht überträgt</translation>
    </message>
    <message>
        <source>Start Zelvo at login</source>
        <translation>Zelvo bei der Anmeldung starten</translation>
    </message>
    <message>
        <source>Encrypted</source>
        <translation>Verschlüsselt</translation>
    </message>
    <message>
        <source>Saving keeps it beside the new file as “config.json.unreadable-” and the date.</source>
        <translation>Beim Speichern bleibt sie als „config.json.unreadable-“ mit dem Datum neben der neuen Datei erhalten.</translation>
    </message>
</context>
<context>
    <name>ConfigStore</name>
    <message>
        <source>Could not create the folder %1: %2</source>
        <translation>Der Ordner %1 konnte nicht angelegt werden: %2</translation>
    </message>
    <message>
        <source>The settings could not be encoded.</source>
        <translation>Die Einstellungen konnten nicht kodiert werden.</translation>
    </message>
    <message>
        <source>Could not write %1: %2</source>
        <translation>%1 konnte nicht geschrieben werden: %2</translation>
    </message>
    <message>
        <source>Could not replace %1: %2</source>
        <translation>%1 konnte nicht ersetzt werden: %2</translation>
    </message>
    <message>
        <source>Could not set the permissions of %1: %2</source>
        <translation>Die Zugriffsrechte von %1 konnten nicht gesetzt werden: %2</translation>
    </message>
    <message>
        <source>it is empty</source>
        <translation>sie ist leer</translation>
    </message>
    <message>
        <source>it is not valid JSON (%1 at byte %2)</source>
        <translation>sie ist kein gültiges JSON (%1 bei Byte %2)</translation>
    </message>
    <message>
        <source>it is not a JSON object</source>
        <translation>sie ist kein JSON-Objekt</translation>
    </message>
    <message>
        <source>“%1” is missing</source>
        <translation>„%1“ fehlt</translation>
    </message>
    <message>
        <source>“%1” is not a text</source>
        <translation>„%1“ ist kein Text</translation>
    </message>
    <message>
        <source>“%1” is refused: %2</source>
        <translation>„%1“ wird abgelehnt: %2</translation>
    </message>
    <message>
        <source>“%1” is longer than %2 characters</source>
        <translation>„%1“ ist länger als %2 Zeichen</translation>
    </message>
    <message>
        <source>“%1” holds control characters</source>
        <translation>„%1“ enthält Steuerzeichen</translation>
    </message>
    <message>
        <source>Could not keep the settings file that cannot be read as %1: %2</source>
        <translation>Die nicht lesbare Einstellungsdatei konnte nicht als %1 aufbewahrt werden: %2</translation>
    </message>
</context>
<context>
    <name>ConnectionCommands</name>
    <message>
        <source>Edit Config…</source>
        <translation>Einstellungen bearbeiten …</translation>
    </message>
    <message>
        <source>Show Status Window</source>
        <translation>Statusfenster anzeigen</translation>
    </message>
    <message>
        <source>Copy Diagnostic Report</source>
        <translation>Diagnosebericht kopieren</translation>
    </message>
    <message>
        <source>Co&amp;nnection</source>
        <translation>Ver&amp;bindung</translation>
    </message>
</context>
<context>
    <name>ConnectionInput</name>
    <message>
        <source>Enter the server&apos;s host name or address.</source>
        <translation>Geben Sie den Hostnamen oder die Adresse des Servers ein.</translation>
    </message>
    <message>
        <source>The server must not contain control characters.</source>
        <translation>Der Server darf keine Steuerzeichen enthalten.</translation>
    </message>
    <message>
        <source>The server must not begin with “-”.</source>
        <translation>Der Server darf nicht mit „-“ beginnen.</translation>
    </message>
    <message>
        <source>Write the server in ASCII: an international name in its “xn--” form.</source>
        <translation>Schreiben Sie den Server in ASCII: einen internationalen Namen in seiner „xn--“-Form.</translation>
    </message>
    <message>
        <source>The server must be a host name, an IPv4 address or an IPv6 address in brackets, optionally followed by “:port”.</source>
        <translation>Der Server muss ein Hostname, eine IPv4-Adresse oder eine IPv6-Adresse in eckigen Klammern sein, wahlweise gefolgt von „:Port“.</translation>
    </message>
    <message>
        <source>The address in brackets is not an IPv6 address.</source>
        <translation>Die Adresse in den Klammern ist keine IPv6-Adresse.</translation>
    </message>
    <message>
        <source>Only “:port” may follow the address in brackets.</source>
        <translation>Auf die Adresse in Klammern darf nur „:Port“ folgen.</translation>
    </message>
    <message>
        <source>The server is not an IPv6 address; write one with a port as [address]:port.</source>
        <translation>Der Server ist keine IPv6-Adresse; schreiben Sie eine mit Port als [Adresse]:Port.</translation>
    </message>
    <message>
        <source>The port must be a number from 1 to 65535.</source>
        <translation>Der Port muss eine Zahl von 1 bis 65535 sein.</translation>
    </message>
    <message>
        <source>The username must not contain control characters.</source>
        <translation>Der Benutzername darf keine Steuerzeichen enthalten.</translation>
    </message>
    <message>
        <source>The username must not begin with “-”.</source>
        <translation>Der Benutzername darf nicht mit „-“ beginnen.</translation>
    </message>
    <message>
        <source>The username must not be longer than %1 characters.</source>
        <translation>Der Benutzername darf nicht länger als %1 Zeichen sein.</translation>
    </message>
</context>
<context>
    <name>ConnectionPresenter</name>
    <message>
        <source>Disconnect</source>
        <translation>Trennen</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>Verbinden</translation>
    </message>
    <message>
        <source>%1 — %2</source>
        <translation>%1 — %2</translation>
    </message>
    <message>
        <source>Still running</source>
        <translation>Läuft noch</translation>
    </message>
    <message>
        <source>A tunnel started earlier is still running</source>
        <translation>Ein früher gestarteter Tunnel läuft noch</translation>
    </message>
    <message>
        <source>Disconnect asks sudo to interrupt it.</source>
        <translation>Trennen bittet sudo, ihn zu unterbrechen.</translation>
    </message>
    <message>
        <source>sudo has interrupted it; waiting for it to end…</source>
        <translation>sudo hat ihn unterbrochen; warten, bis er endet …</translation>
    </message>
    <message>
        <source>sudo needs your password to stop it.</source>
        <translation>sudo braucht Ihr Passwort, um ihn zu beenden.</translation>
    </message>
    <message>
        <source>sudo did not stop it (%1). Run this in a terminal:
%2</source>
        <translation>sudo hat ihn nicht beendet (%1). Führen Sie dies in einem Terminal aus:
%2</translation>
    </message>
    <message>
        <source>unknown error</source>
        <translation>unbekannter Fehler</translation>
    </message>
    <message>
        <source>Zelvo: could not connect</source>
        <translation>Zelvo: keine Verbindung</translation>
    </message>
    <message>
        <source>Zelvo: disconnected</source>
        <translation>Zelvo: getrennt</translation>
    </message>
    <message>
        <source>Zelvo will try again at %1.</source>
        <translation>Zelvo versucht es um %1 erneut.</translation>
    </message>
    <message>
        <source>Zelvo will try again when the network is back.</source>
        <translation>Zelvo versucht es erneut, sobald das Netzwerk wieder da ist.</translation>
    </message>
    <message>
        <source>Zelvo: connected</source>
        <translation>Zelvo: verbunden</translation>
    </message>
    <message>
        <source>Connected to %1.</source>
        <translation>Verbunden mit %1.</translation>
    </message>
    <message>
        <source>Reconnecting…</source>
        <translation>Neu verbinden…</translation>
    </message>
</context>
<context>
    <name>DetachedStart</name>
    <message>
        <source>it did not answer in time</source>
        <translation>es hat nicht rechtzeitig geantwortet</translation>
    </message>
    <message>
        <source>it ended without an answer</source>
        <translation>es hat ohne Antwort geendet</translation>
    </message>
</context>
<context>
    <name>DiagnosticReport</name>
    <message>
        <source>present</source>
        <translation>vorhanden</translation>
    </message>
    <message>
        <source>missing</source>
        <translation>fehlt</translation>
    </message>
    <message>
        <source>off</source>
        <translation>aus</translation>
    </message>
    <message>
        <source>unavailable</source>
        <translation>nicht verfügbar</translation>
    </message>
    <message>
        <source>Zelvo diagnostic report</source>
        <translation>Zelvo-Diagnosebericht</translation>
    </message>
    <message>
        <source>Created</source>
        <translation>Erstellt</translation>
    </message>
    <message>
        <source>Debian packages</source>
        <translation>Debian-Pakete</translation>
    </message>
    <message>
        <source>not installed</source>
        <translation>nicht installiert</translation>
    </message>
    <message>
        <source>Kernel</source>
        <translation>Kernel</translation>
    </message>
    <message>
        <source>Release</source>
        <translation>Version</translation>
    </message>
    <message>
        <source>PPP support</source>
        <translation>PPP-Unterstützung</translation>
    </message>
    <message>
        <source>yes</source>
        <translation>ja</translation>
    </message>
    <message>
        <source>no</source>
        <translation>nein</translation>
    </message>
    <message>
        <source>Components</source>
        <translation>Komponenten</translation>
    </message>
    <message>
        <source>(optional)</source>
        <translation>(optional)</translation>
    </message>
    <message>
        <source>Connection</source>
        <translation>Verbindung</translation>
    </message>
    <message>
        <source>not set</source>
        <translation>nicht gesetzt</translation>
    </message>
    <message>
        <source>User name</source>
        <translation>Benutzername</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Passwort</translation>
    </message>
    <message>
        <source>saved</source>
        <translation>gespeichert</translation>
    </message>
    <message>
        <source>not saved</source>
        <translation>nicht gespeichert</translation>
    </message>
    <message>
        <source>Settings problem</source>
        <translation>Problem mit den Einstellungen</translation>
    </message>
    <message>
        <source>Last outcomes, oldest first</source>
        <translation>Letzte Ausgänge, älteste zuerst</translation>
    </message>
    <message>
        <source>none since Zelvo started</source>
        <translation>keine seit dem Start von Zelvo</translation>
    </message>
    <message>
        <source>Log, the last %1 lines</source>
        <translation>Protokoll, die letzten %1 Zeilen</translation>
    </message>
    <message>
        <source>empty</source>
        <translation>leer</translation>
    </message>
    <message>
        <source>The server&apos;s name, the user names, the home folder and every address are replaced by placeholders such as &lt;server&gt;, &lt;user&gt;, ~ and &lt;ipv4-1&gt;; the password is never included.</source>
        <translation>Der Name des Servers, die Benutzernamen, der persönliche Ordner und jede Adresse sind durch Platzhalter wie &lt;server&gt;, &lt;user&gt;, ~ und &lt;ipv4-1&gt; ersetzt; das Passwort ist nie enthalten.</translation>
    </message>
    <message>
        <source>Preferences file</source>
        <translation>Datei der Voreinstellungen</translation>
    </message>
    <message>
        <source>cannot be read, its defaults apply: %1</source>
        <translation>kann nicht gelesen werden, es gelten die Vorgaben: %1</translation>
    </message>
</context>
<context>
    <name>FreedesktopFileManager</name>
    <message>
        <source>No file manager is installed to show %1.</source>
        <translation>Es ist kein Dateimanager installiert, der %1 zeigen kann.</translation>
    </message>
</context>
<context>
    <name>LeftoverTunnel</name>
    <message>
        <source>Wrong administrator password.</source>
        <translation>Falsches Administratorpasswort.</translation>
    </message>
</context>
<context>
    <name>LoginItem</name>
    <message>
        <source>Zelvo: login item change failed: </source>
        <translation>Zelvo: Ändern des Autostarts fehlgeschlagen: </translation>
    </message>
</context>
<context>
    <name>LogindNetworkManagerEvents</name>
    <message>
        <source>Stopping the VPN tunnel before sleep</source>
        <translation>VPN-Tunnel vor dem Ruhezustand beenden</translation>
    </message>
</context>
<context>
    <name>MenuBarContent</name>
    <message>
        <source>Edit Config…</source>
        <translation>Einstellungen bearbeiten …</translation>
    </message>
    <message>
        <source>Show Status Window</source>
        <translation>Statusfenster anzeigen</translation>
    </message>
    <message>
        <source>Status: %1</source>
        <translation>Status: %1</translation>
    </message>
</context>
<context>
    <name>MenuBarLabel</name>
    <message>
        <source>🐽</source>
        <translation>🐽</translation>
    </message>
    <message>
        <source>🐽…</source>
        <translation>🐽…</translation>
    </message>
    <message>
        <source>🐽🔒</source>
        <translation>🐽🔒</translation>
    </message>
</context>
<context>
    <name>PackageKitJob</name>
    <message>
        <source>The package service stopped before it finished.</source>
        <translation>Der Paketdienst wurde beendet, bevor er fertig war.</translation>
    </message>
    <message>
        <source>The package service refused: %1</source>
        <translation>Der Paketdienst hat abgelehnt: %1</translation>
    </message>
    <message>
        <source>The package service gave no transaction.</source>
        <translation>Der Paketdienst hat keine Transaktion geliefert.</translation>
    </message>
    <message>
        <source>The package %1 was not found.</source>
        <translation>Das Paket %1 wurde nicht gefunden.</translation>
    </message>
    <message>
        <source>Already installed.</source>
        <translation>Bereits installiert.</translation>
    </message>
</context>
<context>
    <name>PamOwnerAuth</name>
    <message>
        <source>The current user has no account entry.</source>
        <translation>Für den aktuellen Benutzer gibt es keinen Kontoeintrag.</translation>
    </message>
    <message>
        <source>Authentication was cancelled.</source>
        <translation>Die Authentifizierung wurde abgebrochen.</translation>
    </message>
    <message>
        <source>Your password is already being asked for.</source>
        <translation>Ihr Passwort wird bereits abgefragt.</translation>
    </message>
</context>
<context>
    <name>PasswordPromptDialog</name>
    <message>
        <source>Zelvo is trying to %1.</source>
        <translation>Zelvo möchte %1.</translation>
    </message>
    <message>
        <source>Enter the password for %1 to allow this.</source>
        <translation>Geben Sie das Passwort für %1 ein, um dies zu erlauben.</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Passwort</translation>
    </message>
    <message>
        <source>That password didn&apos;t work. Try again.</source>
        <translation>Das Passwort stimmt nicht. Versuchen Sie es erneut.</translation>
    </message>
    <message>
        <source>Checking the password</source>
        <translation>Passwort wird geprüft</translation>
    </message>
    <message>
        <source>Zelvo: password needed</source>
        <translation>Zelvo: Passwort erforderlich</translation>
    </message>
    <message>
        <source>Zelvo icon with a lock</source>
        <translation>Zelvo-Symbol mit Schloss</translation>
    </message>
</context>
<context>
    <name>Preferences</name>
    <message>
        <source>“%1” is not usable</source>
        <translation>„%1“ ist nicht verwendbar</translation>
    </message>
    <message>
        <source>Could not keep the preferences file that cannot be read as %1: %2</source>
        <translation>Die nicht lesbare Datei der Voreinstellungen konnte nicht als %1 aufbewahrt werden: %2</translation>
    </message>
</context>
<context>
    <name>ProxySetting</name>
    <message>
        <source>Enter the proxy as http://host:port.</source>
        <translation>Geben Sie den Proxy als http://Host:Port ein.</translation>
    </message>
    <message>
        <source>The proxy must not contain control characters.</source>
        <translation>Der Proxy darf keine Steuerzeichen enthalten.</translation>
    </message>
    <message>
        <source>Only an HTTP proxy can be used: enter it as http://host:port.</source>
        <translation>Nur ein HTTP-Proxy kann verwendet werden: Geben Sie ihn als http://Host:Port ein.</translation>
    </message>
    <message>
        <source>Leave the password out of the proxy&apos;s address: enter it in its own field.</source>
        <translation>Lassen Sie das Passwort aus der Adresse des Proxys weg: Geben Sie es in seinem eigenen Feld ein.</translation>
    </message>
    <message>
        <source>Write the proxy&apos;s user name before a single “@”, or leave out the “@”.</source>
        <translation>Schreiben Sie den Benutzernamen des Proxys vor ein einzelnes „@“ oder lassen Sie das „@“ weg.</translation>
    </message>
    <message>
        <source>The proxy&apos;s user name is too long.</source>
        <translation>Der Benutzername des Proxys ist zu lang.</translation>
    </message>
    <message>
        <source>The proxy must be a host name, an IPv4 address or an IPv6 address in brackets, followed by “:port”.</source>
        <translation>Der Proxy muss ein Hostname, eine IPv4-Adresse oder eine IPv6-Adresse in eckigen Klammern sein, gefolgt von „:Port“.</translation>
    </message>
    <message>
        <source>Write an IPv6 address of the proxy in brackets: http://[address]:port.</source>
        <translation>Schreiben Sie eine IPv6-Adresse des Proxys in eckigen Klammern: http://[Adresse]:Port.</translation>
    </message>
    <message>
        <source>Give the proxy&apos;s port: http://host:port.</source>
        <translation>Geben Sie den Port des Proxys an: http://Host:Port.</translation>
    </message>
    <message>
        <source>The proxy&apos;s port must be a number from 1 to 65535.</source>
        <translation>Der Port des Proxys muss eine Zahl von 1 bis 65535 sein.</translation>
    </message>
    <message>
        <source>The proxy&apos;s password must not contain control characters.</source>
        <translation>Das Passwort des Proxys darf keine Steuerzeichen enthalten.</translation>
    </message>
    <message>
        <source>The proxy&apos;s password cannot contain “@”: the VPN client cannot send it.</source>
        <translation>Das Passwort des Proxys kann kein „@“ enthalten: Der VPN-Client kann es nicht senden.</translation>
    </message>
    <message>
        <source>The proxy&apos;s user name and password together may be at most %1 bytes long.</source>
        <translation>Benutzername und Passwort des Proxys dürfen zusammen höchstens %1 Bytes lang sein.</translation>
    </message>
    <message>
        <source>Through a proxy the VPN server can be reached on port 443 only, not on %1.</source>
        <translation>Über einen Proxy ist der VPN-Server nur auf Port 443 erreichbar, nicht auf %1.</translation>
    </message>
</context>
<context>
    <name>Reconnector</name>
    <message>
        <source>Reconnecting cancelled.</source>
        <translation>Neu verbinden abgebrochen.</translation>
    </message>
    <message>
        <source>Gave up reconnecting after %1 tries.</source>
        <translation>Neu verbinden nach %1 Versuchen aufgegeben.</translation>
    </message>
    <message>
        <source>Reconnecting once the network is back.</source>
        <translation>Neu verbinden, sobald das Netzwerk zurück ist.</translation>
    </message>
    <message>
        <source>Reconnecting in %1 s (try %2 of %3).</source>
        <translation>Neu verbinden in %1 s (Versuch %2 von %3).</translation>
    </message>
    <message>
        <source>The computer is going to sleep: disconnecting.</source>
        <translation>Der Computer geht in den Ruhezustand: Verbindung wird getrennt.</translation>
    </message>
    <message>
        <source>The computer woke up: reconnecting.</source>
        <translation>Der Computer ist aufgewacht: neu verbinden.</translation>
    </message>
    <message>
        <source>The network is back: reconnecting.</source>
        <translation>Das Netzwerk ist zurück: neu verbinden.</translation>
    </message>
</context>
<context>
    <name>RemoteControl</name>
    <message>
        <source>the object %1 is registered already</source>
        <translation>das Objekt %1 ist bereits angemeldet</translation>
    </message>
    <message>
        <source>the name %1 is taken by another program</source>
        <translation>der Name %1 gehört einem anderen Programm</translation>
    </message>
    <message>
        <source>The connection did not come up.</source>
        <translation>Die Verbindung ist nicht zustande gekommen.</translation>
    </message>
    <message>
        <source>A tunnel started earlier is still running; disconnect it first.</source>
        <translation>Ein früher gestarteter Tunnel läuft noch; trennen Sie ihn zuerst.</translation>
    </message>
    <message>
        <source>The connection needs its settings first; Zelvo&apos;s settings window is open.</source>
        <translation>Die Verbindung braucht zuerst ihre Einstellungen; Zelvos Einstellungsfenster ist offen.</translation>
    </message>
    <message>
        <source>A component is missing; Zelvo&apos;s components window is open.</source>
        <translation>Eine Komponente fehlt; Zelvos Komponentenfenster ist offen.</translation>
    </message>
    <message>
        <source>The connection did not start.</source>
        <translation>Die Verbindung wurde nicht gestartet.</translation>
    </message>
    <message>
        <source>the status it gave cannot be read</source>
        <translation>der gemeldete Status ist nicht lesbar</translation>
    </message>
</context>
<context>
    <name>RemoteStatus</name>
    <message>
        <source>ended-by-user</source>
        <translation>vom Benutzer beendet</translation>
    </message>
    <message>
        <source>ended-by-server</source>
        <translation>vom Server beendet</translation>
    </message>
    <message>
        <source>link-lost</source>
        <translation>Verbindung verloren</translation>
    </message>
    <message>
        <source>ended</source>
        <translation>beendet</translation>
    </message>
    <message>
        <source>cancelled</source>
        <translation>abgebrochen</translation>
    </message>
    <message>
        <source>admin-password-required</source>
        <translation>Administratorpasswort nötig</translation>
    </message>
    <message>
        <source>name-not-found</source>
        <translation>Name nicht gefunden</translation>
    </message>
    <message>
        <source>no-answer</source>
        <translation>keine Antwort</translation>
    </message>
    <message>
        <source>not-sstp</source>
        <translation>kein SSTP</translation>
    </message>
    <message>
        <source>certificate-untrusted</source>
        <translation>Zertifikat nicht vertraut</translation>
    </message>
    <message>
        <source>certificate-changed</source>
        <translation>Zertifikat geändert</translation>
    </message>
    <message>
        <source>certificate-expired</source>
        <translation>Zertifikat abgelaufen</translation>
    </message>
    <message>
        <source>certificate-refused</source>
        <translation>Zertifikat abgelehnt</translation>
    </message>
    <message>
        <source>pin-unreadable</source>
        <translation>vertrautes Zertifikat unlesbar</translation>
    </message>
    <message>
        <source>tls-failed</source>
        <translation>TLS fehlgeschlagen</translation>
    </message>
    <message>
        <source>no-kernel-ppp</source>
        <translation>kein PPP im Kernel</translation>
    </message>
    <message>
        <source>authentication-refused</source>
        <translation>Anmeldung abgelehnt</translation>
    </message>
    <message>
        <source>ppp-ended</source>
        <translation>PPP beendet</translation>
    </message>
    <message>
        <source>server-aborted</source>
        <translation>vom Server abgebrochen</translation>
    </message>
    <message>
        <source>sudo-refused</source>
        <translation>von sudo verweigert</translation>
    </message>
    <message>
        <source>admin-password-wrong</source>
        <translation>Administratorpasswort falsch</translation>
    </message>
    <message>
        <source>admin-password-tries</source>
        <translation>Administratorpasswort zu oft falsch</translation>
    </message>
    <message>
        <source>sudo-missing</source>
        <translation>sudo fehlt</translation>
    </message>
    <message>
        <source>launcher-refused</source>
        <translation>vom Tunnel-Starter abgelehnt</translation>
    </message>
    <message>
        <source>client-failed</source>
        <translation>Client fehlgeschlagen</translation>
    </message>
    <message>
        <source>Reconnecting…</source>
        <translation>Neu verbinden…</translation>
    </message>
    <message>
        <source>Still running</source>
        <translation>Läuft noch</translation>
    </message>
</context>
<context>
    <name>SecretBox</name>
    <message>
        <source>The system&apos;s random source failed.</source>
        <translation>Die Zufallsquelle des Systems hat versagt.</translation>
    </message>
    <message>
        <source>Keyring error %1: %2</source>
        <translation>Schlüsselbundfehler %1: %2</translation>
    </message>
    <message>
        <source>unknown</source>
        <translation>unbekannt</translation>
    </message>
    <message>
        <source>Stored password could not be decrypted (wrong key or corrupted config).</source>
        <translation>Das gespeicherte Passwort konnte nicht entschlüsselt werden (falscher Schlüssel oder beschädigte Einstellungen).</translation>
    </message>
    <message>
        <source>The encryption key has an unusable size of %1 bytes.</source>
        <translation>Der Schlüssel hat eine unbrauchbare Größe von %1 Byte.</translation>
    </message>
    <message>
        <source>The password could not be encrypted.</source>
        <translation>Das Passwort konnte nicht verschlüsselt werden.</translation>
    </message>
    <message>
        <source>The keyring is locked</source>
        <translation>Der Schlüsselbund ist gesperrt</translation>
    </message>
    <message>
        <source>The saved password cannot be opened on this machine and must be typed again.</source>
        <translation>Das gespeicherte Passwort lässt sich auf diesem Rechner nicht öffnen und muss erneut eingegeben werden.</translation>
    </message>
</context>
<context>
    <name>SecretServiceKeyStore</name>
    <message>
        <source>The key item holds no data.</source>
        <translation>Der Schlüsseleintrag enthält keine Daten.</translation>
    </message>
    <message>
        <source>An item with this service and account exists already.</source>
        <translation>Ein Eintrag mit diesem Dienst und Konto existiert bereits.</translation>
    </message>
    <message>
        <source>Default keyring</source>
        <translation>Standardschlüsselbund</translation>
    </message>
    <message>
        <source>No keyring was created for the key.</source>
        <translation>Für den Schlüssel wurde kein Schlüsselbund angelegt.</translation>
    </message>
    <message>
        <source>The keyring is locked</source>
        <translation>Der Schlüsselbund ist gesperrt</translation>
    </message>
</context>
<context>
    <name>ServerCertificateCheck</name>
    <message>
        <source>It is self-signed: no authority this system trusts vouches for it.</source>
        <translation>Es ist selbst signiert: Keine Zertifizierungsstelle, der dieses System vertraut, bürgt dafür.</translation>
    </message>
    <message>
        <source>It is issued by an authority this system does not trust.</source>
        <translation>Es wurde von einer Stelle ausgestellt, der dieses System nicht vertraut.</translation>
    </message>
    <message>
        <source>It is not made out for %1.</source>
        <translation>Es ist nicht für %1 ausgestellt.</translation>
    </message>
    <message>
        <source>It expired on %1.</source>
        <translation>Es ist am %1 abgelaufen.</translation>
    </message>
    <message>
        <source>It is not valid before %1.</source>
        <translation>Es ist erst ab %1 gültig.</translation>
    </message>
    <message>
        <source>It is not the certificate you trusted for this server, though this system trusts it.</source>
        <translation>Es ist nicht das Zertifikat, dem Sie für diesen Server vertraut haben, auch wenn dieses System ihm vertraut.</translation>
    </message>
</context>
<context>
    <name>SetupChecker</name>
    <message>
        <source>Build tools (build-essential)</source>
        <translation>Build-Werkzeuge (build-essential)</translation>
    </message>
    <message>
        <source>Installed</source>
        <translation>Installiert</translation>
    </message>
    <message>
        <source>Optional. Homebrew builds some programs with them.</source>
        <translation>Optional. Homebrew baut einige Programme damit.</translation>
    </message>
    <message>
        <source>sstpc (SSTP client)</source>
        <translation>sstpc (SSTP-Client)</translation>
    </message>
    <message>
        <source>Makes the VPN connection. Debian package: sstp-client.</source>
        <translation>Stellt die VPN-Verbindung her. Debian-Paket: sstp-client.</translation>
    </message>
    <message>
        <source>pppd (PPP daemon)</source>
        <translation>pppd (PPP-Dienst)</translation>
    </message>
    <message>
        <source>sstpc runs it for the connection. Debian package: ppp.</source>
        <translation>sstpc startet ihn für die Verbindung. Debian-Paket: ppp.</translation>
    </message>
    <message>
        <source>PPP support in the kernel</source>
        <translation>PPP-Unterstützung im Kernel</translation>
    </message>
    <message>
        <source>Available</source>
        <translation>Verfügbar</translation>
    </message>
    <message>
        <source>This kernel has no PPP support. Load it with &quot;sudo modprobe ppp_generic&quot;, or use a kernel with PPP.</source>
        <translation>Dieser Kernel hat keine PPP-Unterstützung. Laden Sie sie mit „sudo modprobe ppp_generic“ oder verwenden Sie einen Kernel mit PPP.</translation>
    </message>
    <message>
        <source>Fingerprint approval for sudo</source>
        <translation>Fingerabdruck für sudo</translation>
    </message>
    <message>
        <source>No fingerprint reader found.</source>
        <translation>Kein Fingerabdruckleser gefunden.</translation>
    </message>
    <message>
        <source>Enabled</source>
        <translation>Aktiviert</translation>
    </message>
    <message>
        <source>Optional. Touch the reader instead of typing your password when sudo asks.</source>
        <translation>Optional. Berühren Sie den Leser, statt Ihr Passwort einzugeben, wenn sudo fragt.</translation>
    </message>
    <message>
        <source>Could not run %1: %2</source>
        <translation>%1 konnte nicht gestartet werden: %2</translation>
    </message>
    <message>
        <source>Finished. Go back to Zelvo and click Check Again.</source>
        <translation>Fertig. Kehren Sie zu Zelvo zurück und klicken Sie auf „Erneut prüfen“.</translation>
    </message>
    <message>
        <source>Installing %1 with the package manager…</source>
        <translation>%1 wird mit der Paketverwaltung installiert …</translation>
    </message>
    <message>
        <source>%1% done</source>
        <translation>%1 % erledigt</translation>
    </message>
    <message>
        <source>No package service (PackageKit) is running. Install from a terminal with: %1</source>
        <translation>Es läuft kein Paketdienst (PackageKit). Installieren Sie das Paket in einem Terminal mit: %1</translation>
    </message>
    <message>
        <source>%1 installed.</source>
        <translation>%1 installiert.</translation>
    </message>
    <message>
        <source>Not installed (cancelled or failed).</source>
        <translation>Nicht installiert (abgebrochen oder fehlgeschlagen).</translation>
    </message>
    <message>
        <source>No package service (PackageKit) is running. Enable it from a terminal with: %1</source>
        <translation>Es läuft kein Paketdienst (PackageKit). Aktivieren Sie ihn in einem Terminal mit: %1</translation>
    </message>
    <message>
        <source>Not changed (cancelled or failed).</source>
        <translation>Nicht geändert (abgebrochen oder fehlgeschlagen).</translation>
    </message>
    <message>
        <source>Enabling fingerprint approval for sudo…</source>
        <translation>Fingerabdruck für sudo wird aktiviert …</translation>
    </message>
    <message>
        <source>Fingerprint approval enabled.</source>
        <translation>Fingerabdruck aktiviert.</translation>
    </message>
    <message>
        <source>The command opened in a terminal. Follow it there, then click Check Again.</source>
        <translation>Der Befehl wurde in einem Terminal geöffnet. Folgen Sie ihm dort und klicken Sie dann auf „Erneut prüfen“.</translation>
    </message>
    <message>
        <source>Could not open a terminal: %1</source>
        <translation>Es konnte kein Terminal geöffnet werden: %1</translation>
    </message>
    <message>
        <source>Zelvo will install the Debian package %1 through the package manager, which asks for your password.</source>
        <translation>Zelvo installiert das Debian-Paket %1 über die Paketverwaltung, die nach Ihrem Passwort fragt.</translation>
    </message>
    <message>
        <source>Zelvo will install libpam-fprintd if needed and run &quot;pam-auth-update --enable fprintd&quot; as root, which adds fingerprint approval to the common login settings (/etc/pam.d/common-auth). The system asks for your password. This also applies to sudo in a terminal and to logging in.</source>
        <translation>Zelvo installiert bei Bedarf libpam-fprintd und führt „pam-auth-update --enable fprintd“ als root aus. Das fügt den Fingerabdruck den gemeinsamen Anmeldeeinstellungen hinzu (/etc/pam.d/common-auth). Das System fragt nach Ihrem Passwort. Das gilt auch für sudo im Terminal und für die Anmeldung.</translation>
    </message>
    <message>
        <source>Right to connect</source>
        <translation>Recht zu verbinden</translation>
    </message>
    <message>
        <source>Zelvo&apos;s tunnel launcher is not installed, so sudo runs sstpc itself. A sudo rule for sstpc gives full root to whoever holds it; Zelvo&apos;s package installs a launcher that starts only the tunnel.</source>
        <translation>Zelvos Tunnel-Starter ist nicht installiert, daher startet sudo sstpc selbst. Eine sudo-Regel für sstpc gibt jedem, der sie hat, volle Root-Rechte; Zelvos Paket installiert einen Starter, der nur den Tunnel startet.</translation>
    </message>
    <message>
        <source>This account is in the group “zelvo” and connects without a password.</source>
        <translation>Dieses Konto ist in der Gruppe „zelvo“ und verbindet sich ohne Passwort.</translation>
    </message>
    <message>
        <source>This account is in the group “sudo”: sudo asks for its password when you connect.</source>
        <translation>Dieses Konto ist in der Gruppe „sudo“: sudo fragt beim Verbinden nach seinem Passwort.</translation>
    </message>
    <message>
        <source>This account was added to the group “zelvo”: log out and in again to connect.</source>
        <translation>Dieses Konto wurde der Gruppe „zelvo“ hinzugefügt: zum Verbinden ab- und wieder anmelden.</translation>
    </message>
    <message>
        <source>sudo lets this account start the tunnel.</source>
        <translation>sudo erlaubt diesem Konto, den Tunnel zu starten.</translation>
    </message>
    <message>
        <source>An administrator gives this account the right with &quot;sudo adduser %1 zelvo&quot;; then log out and in again. An account with its own sudo rights connects with its password.</source>
        <translation>Ein Administrator gibt diesem Konto das Recht mit &quot;sudo adduser %1 zelvo&quot;; danach ab- und wieder anmelden. Ein Konto mit eigenen sudo-Rechten verbindet sich mit seinem Passwort.</translation>
    </message>
    <message>
        <source>Looking for a fingerprint reader…</source>
        <translation>Suche nach einem Fingerabdruckleser …</translation>
    </message>
</context>
<context>
    <name>SetupView</name>
    <message>
        <source>Zelvo Components</source>
        <translation>Zelvo-Komponenten</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Kopieren</translation>
    </message>
    <message>
        <source>Open in Terminal</source>
        <translation>Im Terminal öffnen</translation>
    </message>
    <message>
        <source>Check Again</source>
        <translation>Erneut prüfen</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Fertig</translation>
    </message>
    <message>
        <source>Some components Zelvo needs are missing. Install them below.</source>
        <translation>Einige Komponenten, die Zelvo braucht, fehlen. Installieren Sie sie unten.</translation>
    </message>
    <message>
        <source>Everything Zelvo needs is installed.</source>
        <translation>Alles, was Zelvo braucht, ist installiert.</translation>
    </message>
    <message>
        <source>required</source>
        <translation>erforderlich</translation>
    </message>
    <message>
        <source>Enable…</source>
        <translation>Aktivieren …</translation>
    </message>
    <message>
        <source>Install…</source>
        <translation>Installieren …</translation>
    </message>
    <message>
        <source>Enable %1?</source>
        <translation>%1 aktivieren?</translation>
    </message>
    <message>
        <source>Install %1?</source>
        <translation>%1 installieren?</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Allow</source>
        <translation>Erlauben</translation>
    </message>
    <message>
        <source>Ready</source>
        <translation>Bereit</translation>
    </message>
    <message>
        <source>Missing</source>
        <translation>Fehlt</translation>
    </message>
    <message>
        <source>Turned off</source>
        <translation>Ausgeschaltet</translation>
    </message>
    <message>
        <source>Not available</source>
        <translation>Nicht verfügbar</translation>
    </message>
    <message>
        <source>Zelvo cannot connect without %1: see below.</source>
        <translation>Ohne %1 kann Zelvo keine Verbindung herstellen: siehe unten.</translation>
    </message>
    <message>
        <source>optional</source>
        <translation>optional</translation>
    </message>
</context>
<context>
    <name>SharedActions</name>
    <message>
        <source>Check Components…</source>
        <translation>Komponenten prüfen …</translation>
    </message>
    <message>
        <source>Start at Login</source>
        <translation>Bei Anmeldung starten</translation>
    </message>
    <message>
        <source>Quit Zelvo</source>
        <translation>Zelvo beenden</translation>
    </message>
</context>
<context>
    <name>SingleInstance</name>
    <message>
        <source>%1 is not a socket of this user</source>
        <translation>%1 ist kein Socket dieses Benutzers</translation>
    </message>
    <message>
        <source>%1 is served by another user</source>
        <translation>%1 gehört einem anderen Benutzer</translation>
    </message>
    <message>
        <source>the running instance did not answer</source>
        <translation>die laufende Instanz hat nicht geantwortet</translation>
    </message>
    <message>
        <source>the running instance does not know this command; it may be of an older version</source>
        <translation>das laufende Zelvo kennt diesen Befehl nicht; es ist vielleicht eine ältere Version</translation>
    </message>
    <message>
        <source>Could not listen on %1: %2</source>
        <translation>Auf %1 kann nicht gelauscht werden: %2</translation>
    </message>
    <message>
        <source>the running instance is too busy to answer</source>
        <translation>die laufende Instanz ist zu beschäftigt, um zu antworten</translation>
    </message>
</context>
<context>
    <name>StatusCard</name>
    <message>
        <source>Server</source>
        <translation>Server</translation>
    </message>
    <message>
        <source>Username</source>
        <translation>Benutzername</translation>
    </message>
    <message>
        <source>Last result</source>
        <translation>Letztes Ergebnis</translation>
    </message>
    <message>
        <source>No connection configured yet. Click Edit Config.</source>
        <translation>Noch keine Verbindung eingerichtet. Klicken Sie auf „Einstellungen“.</translation>
    </message>
    <message>
        <source>Waiting for the keyring…</source>
        <translation>Warten auf den Schlüsselbund …</translation>
    </message>
    <message>
        <source>Local address</source>
        <translation>Lokale Adresse</translation>
    </message>
    <message>
        <source>Remote address</source>
        <translation>Gegenstelle</translation>
    </message>
    <message>
        <source>Interface</source>
        <translation>Schnittstelle</translation>
    </message>
    <message>
        <source>Received</source>
        <translation>Empfangen</translation>
    </message>
    <message>
        <source>Sent</source>
        <translation>Gesendet</translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <comment>an amount of data and its current rate</comment>
        <translation>%1 (%2)</translation>
    </message>
    <message>
        <source>Cancel reconnecting</source>
        <translation>Neu verbinden abbrechen</translation>
    </message>
    <message>
        <source>Reconnecting in %1 s (try %2)</source>
        <translation>Neu verbinden in %1 s (Versuch %2)</translation>
    </message>
    <message>
        <source>Reconnecting when the network is back</source>
        <translation>Neu verbinden, wenn das Netzwerk zurück ist</translation>
    </message>
    <message>
        <source>Traffic</source>
        <translation>Datenverkehr</translation>
    </message>
    <message>
        <source>Name servers</source>
        <translation>Nameserver</translation>
    </message>
    <message>
        <source>Copy Co&amp;mmand</source>
        <translation>Befehl &amp;kopieren</translation>
    </message>
    <message>
        <source>C&amp;ancel</source>
        <translation>&amp;Abbrechen</translation>
    </message>
    <message>
        <source>Last try: %1</source>
        <translation>Letzter Versuch: %1</translation>
    </message>
    <message>
        <source>Edit Config to enter the settings again; the file is kept beside the new one.</source>
        <translation>Geben Sie die Einstellungen unter „Einstellungen“ neu ein; die Datei bleibt neben der neuen erhalten.</translation>
    </message>
</context>
<context>
    <name>StatusView</name>
    <message>
        <source>Connect / Disconnect (%1)</source>
        <translation>Verbinden / Trennen (%1)</translation>
    </message>
    <message>
        <source>Show / hide the log (%1)</source>
        <translation>Protokoll zeigen / ausblenden (%1)</translation>
    </message>
    <message>
        <source>Disconnect to edit the config</source>
        <translation>Zum Bearbeiten der Einstellungen zuerst trennen</translation>
    </message>
    <message>
        <source>Edit connection settings (%1)</source>
        <translation>Verbindungseinstellungen bearbeiten (%1)</translation>
    </message>
    <message>
        <source>Log</source>
        <translation>Protokoll</translation>
    </message>
    <message>
        <source>&amp;Edit Config</source>
        <translation>&amp;Einstellungen</translation>
    </message>
    <message>
        <source>Clear Lo&amp;g</source>
        <translation>Protokoll &amp;leeren</translation>
    </message>
    <message>
        <source>&amp;Disconnect</source>
        <translation>&amp;Trennen</translation>
    </message>
    <message>
        <source>&amp;Connect</source>
        <translation>&amp;Verbinden</translation>
    </message>
    <message>
        <source>Hide &amp;Log</source>
        <translation>&amp;Protokoll ausblenden</translation>
    </message>
    <message>
        <source>Show &amp;Log</source>
        <translation>&amp;Protokoll zeigen</translation>
    </message>
</context>
<context>
    <name>StatusWindow</name>
    <message>
        <source>Zelvo</source>
        <translation>Zelvo</translation>
    </message>
    <message>
        <source>&amp;Zelvo</source>
        <translation>&amp;Zelvo</translation>
    </message>
</context>
<context>
    <name>Terminal</name>
    <message>
        <source>No terminal program was found (x-terminal-emulator, gnome-terminal, konsole or xterm).</source>
        <translation>Es wurde kein Terminalprogramm gefunden (x-terminal-emulator, gnome-terminal, konsole oder xterm).</translation>
    </message>
</context>
<context>
    <name>TrafficCounter</name>
    <message>
        <source>Received %1, sent %2</source>
        <translation>Empfangen %1, gesendet %2</translation>
    </message>
    <message>
        <source>%1 — %2</source>
        <comment>the last result, then the traffic&apos;s totals</comment>
        <translation>%1 — %2</translation>
    </message>
</context>
<context>
    <name>TrustedCertificates</name>
    <message>
        <source>There is no server to trust the certificate for.</source>
        <translation>Es ist kein Server angegeben, für den dem Zertifikat vertraut werden soll.</translation>
    </message>
    <message>
        <source>Could not create the folder %1: %2</source>
        <translation>Der Ordner %1 konnte nicht angelegt werden: %2</translation>
    </message>
    <message>
        <source>Could not protect the folder %1: %2</source>
        <translation>Der Ordner %1 konnte nicht geschützt werden: %2</translation>
    </message>
    <message>
        <source>Could not write %1: %2</source>
        <translation>%1 konnte nicht geschrieben werden: %2</translation>
    </message>
    <message>
        <source>%1 is a symbolic link.</source>
        <translation>%1 ist ein symbolischer Link.</translation>
    </message>
    <message>
        <source>%1 cannot be opened: %2</source>
        <translation>%1 kann nicht geöffnet werden: %2</translation>
    </message>
    <message>
        <source>%1 is not a regular file.</source>
        <translation>%1 ist keine gewöhnliche Datei.</translation>
    </message>
    <message>
        <source>%1 or its folder can be changed by another account.</source>
        <translation>%1 oder sein Ordner kann von einem anderen Konto geändert werden.</translation>
    </message>
    <message>
        <source>%1 holds no certificate.</source>
        <translation>%1 enthält kein Zertifikat.</translation>
    </message>
</context>
<context>
    <name>TunnelNetwork</name>
    <message>
        <source>All traffic through the VPN</source>
        <translation>Gesamter Datenverkehr über das VPN</translation>
    </message>
    <message>
        <source>Only the VPN&apos;s own address</source>
        <translation>Nur die eigene Adresse des VPN</translation>
    </message>
    <message>
        <source>Not all traffic goes through the VPN: the routes are not the ones Zelvo set.</source>
        <translation>Nicht der gesamte Datenverkehr läuft über das VPN: Die Routen sind nicht die, die Zelvo gesetzt hat.</translation>
    </message>
    <message>
        <source>Not through the VPN: %1.</source>
        <translation>Nicht über das VPN: %1.</translation>
    </message>
    <message>
        <source>The VPN&apos;s name servers are not in use: another program manages the name servers.</source>
        <translation>Die Nameserver des VPN werden nicht benutzt: Ein anderes Programm verwaltet die Nameserver.</translation>
    </message>
    <message>
        <source>All traffic through the VPN; IPv6 blocked</source>
        <translation>Gesamter Datenverkehr über das VPN; IPv6 gesperrt</translation>
    </message>
    <message>
        <source>IPv6 traffic does not use the VPN: the server does not carry it. “Block IPv6 where the VPN does not carry it” in the settings stops it while connected.</source>
        <translation>IPv6-Datenverkehr läuft nicht über das VPN: Der Server überträgt ihn nicht. „IPv6 sperren, wo das VPN es nicht überträgt“ in den Einstellungen unterbindet ihn während der Verbindung.</translation>
    </message>
</context>
<context>
    <name>TunnelRouting</name>
    <message>
        <source>“%1” is not an IPv4 or IPv6 network such as 10.0.0.0/8.</source>
        <translation>„%1“ ist kein IPv4- oder IPv6-Netz wie 10.0.0.0/8.</translation>
    </message>
    <message>
        <source>“%1” needs a prefix length from 1 to %2.</source>
        <translation>„%1“ braucht eine Präfixlänge von 1 bis %2.</translation>
    </message>
    <message>
        <source>“%1” is all traffic: choose “Send all traffic through the VPN”.</source>
        <translation>„%1“ ist der gesamte Datenverkehr: Wählen Sie „Gesamten Datenverkehr über das VPN senden“.</translation>
    </message>
    <message>
        <source>“%1” is not a network the VPN can reach.</source>
        <translation>„%1“ ist kein Netz, das das VPN erreichen kann.</translation>
    </message>
    <message>
        <source>“%1” is not where its network begins: did you mean %2?</source>
        <translation>„%1“ ist nicht der Anfang seines Netzes: Meinten Sie %2?</translation>
    </message>
    <message>
        <source>“%1” is not a domain name such as corp.example.</source>
        <translation>„%1“ ist kein Domainname wie corp.example.</translation>
    </message>
    <message>
        <source>At most %1 networks can be listed.</source>
        <translation>Es können höchstens %1 Netze angegeben werden.</translation>
    </message>
    <message>
        <source>At most %1 domains can be listed.</source>
        <translation>Es können höchstens %1 Domains angegeben werden.</translation>
    </message>
</context>
<context>
    <name>VPNController</name>
    <message>
        <source>Disconnected</source>
        <translation>Getrennt</translation>
    </message>
    <message>
        <source>Connecting…</source>
        <translation>Wird verbunden …</translation>
    </message>
    <message>
        <source>Connected</source>
        <translation>Verbunden</translation>
    </message>
    <message>
        <source>Disconnecting…</source>
        <translation>Wird getrennt …</translation>
    </message>
    <message>
        <source>ERROR: sstpc not found at %1</source>
        <translation>FEHLER: sstpc wurde unter %1 nicht gefunden</translation>
    </message>
    <message>
        <source>sstpc not found</source>
        <translation>sstpc nicht gefunden</translation>
    </message>
    <message>
        <source>Connecting to %1…</source>
        <translation>Verbindung mit %1 wird hergestellt …</translation>
    </message>
    <message>
        <source>ERROR: could not start the connection: %1</source>
        <translation>FEHLER: Die Verbindung konnte nicht gestartet werden: %1</translation>
    </message>
    <message>
        <source>Administrator password needed.</source>
        <translation>Administratorpasswort wird benötigt.</translation>
    </message>
    <message>
        <source>Wrong administrator password.</source>
        <translation>Falsches Administratorpasswort.</translation>
    </message>
    <message>
        <source>Still running, stopping it…</source>
        <translation>Läuft noch, wird beendet …</translation>
    </message>
    <message>
        <source>Connection ended, code %1</source>
        <translation>Verbindung beendet, Code %1</translation>
    </message>
    <message>
        <source>Connection ended</source>
        <translation>Verbindung beendet</translation>
    </message>
    <message>
        <source>Exited with code %1</source>
        <translation>Beendet mit Code %1</translation>
    </message>
    <message>
        <source>Exited</source>
        <translation>Beendet</translation>
    </message>
    <message>
        <source>Administrator password required</source>
        <translation>Administratorpasswort erforderlich</translation>
    </message>
    <message>
        <source>Could not create %1: %2</source>
        <translation>%1 konnte nicht angelegt werden: %2</translation>
    </message>
    <message>
        <source>Could not inspect %1: %2</source>
        <translation>%1 konnte nicht geprüft werden: %2</translation>
    </message>
    <message>
        <source>%1 is not a private folder of this user</source>
        <translation>%1 ist kein privater Ordner dieses Benutzers</translation>
    </message>
    <message>
        <source>Could not protect %1: %2</source>
        <translation>%1 konnte nicht geschützt werden: %2</translation>
    </message>
    <message>
        <source>The server&apos;s certificate is trusted by this system.</source>
        <translation>Dieses System vertraut dem Serverzertifikat.</translation>
    </message>
    <message>
        <source>The server presented the certificate you trusted.</source>
        <translation>Der Server hat das Zertifikat vorgelegt, dem Sie vertraut haben.</translation>
    </message>
    <message>
        <source>Certificate: %1</source>
        <translation>Zertifikat: %1</translation>
    </message>
    <message>
        <source>ERROR: %1</source>
        <translation>FEHLER: %1</translation>
    </message>
    <message>
        <source>Not started</source>
        <translation>Nicht gestartet</translation>
    </message>
    <message>
        <source>sudo reads a password only up to a line break or a null character, and this one holds one.</source>
        <translation>sudo liest ein Passwort nur bis zu einem Zeilenumbruch oder Nullzeichen, und dieses enthält eines.</translation>
    </message>
    <message>
        <source>sudo reads at most %1 bytes of a password, and this one is longer.</source>
        <translation>sudo liest höchstens %1 Bytes eines Passworts, und dieses ist länger.</translation>
    </message>
    <message>
        <source>sudo&apos;s input took only part of the administrator password</source>
        <translation>sudo hat nur einen Teil des Administratorpassworts angenommen</translation>
    </message>
    <message>
        <source>%1 belongs to another user or can be changed by one, so the password file is not kept under it</source>
        <translation>%1 gehört einem anderen Benutzer oder kann von einem geändert werden, darum wird die Passwortdatei nicht darunter abgelegt</translation>
    </message>
    <message>
        <source>The VPN password holds a line break or a null character, which pppd cannot take.</source>
        <translation>Das VPN-Passwort enthält einen Zeilenumbruch oder ein Nullzeichen, was pppd nicht annehmen kann.</translation>
    </message>
    <message>
        <source>pppd takes at most %1 bytes of a password, and this one is longer.</source>
        <translation>pppd nimmt höchstens %1 Bytes eines Passworts an, und dieses ist länger.</translation>
    </message>
    <message>
        <source>ERROR: the VPN password could not be handed to the tunnel launcher.</source>
        <translation>FEHLER: Das VPN-Passwort konnte dem Tunnel-Starter nicht übergeben werden.</translation>
    </message>
    <message>
        <source>Cancelled</source>
        <translation>Abgebrochen</translation>
    </message>
</context>
<context>
    <name>XdgAutostartService</name>
    <message>
        <source>Can&apos;t create the folder %1</source>
        <translation>Der Ordner %1 kann nicht angelegt werden</translation>
    </message>
    <message>
        <source>The path of this application is unknown.</source>
        <translation>Der Pfad dieses Programms ist unbekannt.</translation>
    </message>
    <message>
        <source>Can&apos;t write %1: %2</source>
        <translation>%1 kann nicht geschrieben werden: %2</translation>
    </message>
    <message>
        <source>Can&apos;t remove %1: %2</source>
        <translation>%1 kann nicht entfernt werden: %2</translation>
    </message>
</context>
<context>
    <name>ZelvoApp</name>
    <message>
        <source>Zelvo: already running, but %1</source>
        <translation>Zelvo: läuft bereits, aber %1</translation>
    </message>
    <message>
        <source>Zelvo: starting without the single-instance check: %1</source>
        <translation>Zelvo: Start ohne Prüfung auf eine laufende Instanz: %1</translation>
    </message>
    <message>
        <source>No tray was found</source>
        <translation>Keine Systemleiste gefunden</translation>
    </message>
    <message>
        <source>This desktop shows no tray, so Zelvo stays in the taskbar: closing its window minimises it. Use Quit Zelvo to end it.</source>
        <translation>Diese Arbeitsumgebung zeigt keine Systemleiste, darum bleibt Zelvo in der Taskleiste: Das Schließen des Fensters minimiert es. Beendet wird Zelvo mit „Zelvo beenden“.</translation>
    </message>
    <message>
        <source>Zelvo: D-Bus control: %1</source>
        <translation>Zelvo: D-Bus-Steuerung: %1</translation>
    </message>
    <message>
        <source>Zelvo: could not keep passwords out of core dumps: %1</source>
        <translation>Zelvo: Passwörter konnten nicht aus Speicherabbildern herausgehalten werden: %1</translation>
    </message>
</context>
</TS>
