<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>AboutCommand</name>
    <message>
        <source>About Zelvo</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>AboutPanel</name>
    <message>
        <source>Zelvo by the Zelvo Project, 2026</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>About Zelvo</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Version %@</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>AdminPasswordSheet</name>
    <message>
        <source>Administrator password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>sstpc needs root. Enter your own account password for sudo. It is not saved.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connect</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>AppModel</name>
    <message>
        <source>Can&apos;t verify your identity: %@</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>unknown error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>open the VPN connection config</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CertificateText</name>
    <message>
        <source>d MMMM yyyy</source>
        <extracomment>How a certificate&apos;s dates are written, in QDate&apos;s format</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%@ to %@</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CertificateTrustSheet</name>
    <message>
        <source>The new certificate</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>SHA-256 fingerprint</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Subject</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Names</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Issuer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Valid</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>SHA-256</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The certificate you trusted before</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>SHA-256 fingerprint trusted before</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The server&apos;s certificate has changed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The server&apos;s certificate is not trusted</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The server presented a different certificate from the one you trusted. That is expected when its certificate was renewed, but it can also mean that someone is listening in on the connection. Trust the new certificate only if you know why it changed. Your user name and password have not been sent.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The system cannot confirm that this is the server you meant to reach. Compare the fingerprint with the one the server&apos;s administrator gave you, and trust the certificate only if they match. Your user name and password have not been sent.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Trust the New Certificate</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Trust and Connect</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>None</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ConfigEditorView</name>
    <message>
        <source>Connection Config</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Username</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Password is stored AES-256 encrypted; the key is in your desktop keyring.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show config file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hide password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Server, username and password are required.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save failed: %@</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Forget</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Forget the trusted certificate</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Trusted certificate: %@</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>SHA-256: %@</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ConfigStore</name>
    <message>
        <source>Could not create the folder %@: %@</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The settings could not be encoded.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not write %@: %@</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not replace %@: %@</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not set the permissions of %@: %@</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ConnectionCommands</name>
    <message>
        <source>Connection</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Edit Config…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check Components…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show Status Window</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ConnectionPresenter</name>
    <message>
        <source>Disconnect</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connect</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%@ — %@</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not connect: %@</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disconnected: %@</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connected to %@</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>LoginItem</name>
    <message>
        <source>Zelvo: login item change failed: </source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>MenuBarContent</name>
    <message>
        <source>Edit Config…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check Components…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show Status Window</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start at Login</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quit Zelvo</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Status: %@</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>MenuBarLabel</name>
    <message>
        <source>🐽</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>🐽…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>🐽🔒</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>PackageKitJob</name>
    <message>
        <source>The package service stopped before it finished.</source>
        <translation>Der Paketdienst wurde beendet, bevor er fertig war.</translation>
    </message>
    <message>
        <source>The package service refused: %@</source>
        <translation>Der Paketdienst hat abgelehnt: %@</translation>
    </message>
    <message>
        <source>The package service gave no transaction.</source>
        <translation>Der Paketdienst hat keine Transaktion geliefert.</translation>
    </message>
    <message>
        <source>The package %@ was not found.</source>
        <translation>Das Paket %@ wurde nicht gefunden.</translation>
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
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Authentication was cancelled.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>PasswordPromptDialog</name>
    <message>
        <source>Zelvo is trying to %@.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enter the password for %@ to allow this.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Password</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SecretBox</name>
    <message>
        <source>The system&apos;s random source failed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keyring error %d: %@</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>unknown</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stored password could not be decrypted (wrong key or corrupted config).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The encryption key has an unusable size of %d bytes.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The password could not be encrypted.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SecretServiceKeyStore</name>
    <message>
        <source>The keyring that holds the key was not unlocked.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The key item holds no data.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>An item with this service and account exists already.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Default keyring</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No keyring was created for the key.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The keyring for the key was not unlocked.</source>
        <translation type="unfinished"></translation>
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
        <source>Could not run %@: %@</source>
        <translation>%@ konnte nicht gestartet werden: %@</translation>
    </message>
    <message>
        <source>Installing Homebrew for Zelvo…</source>
        <translation>Homebrew wird für Zelvo installiert …</translation>
    </message>
    <message>
        <source>Finished. Go back to Zelvo and click Check Again.</source>
        <translation>Fertig. Kehren Sie zu Zelvo zurück und klicken Sie auf „Erneut prüfen“.</translation>
    </message>
    <message>
        <source>Homebrew installer opened in a terminal. Follow it there, then click Check Again.</source>
        <translation>Das Homebrew-Installationsprogramm wurde in einem Terminal geöffnet. Folgen Sie ihm dort und klicken Sie dann auf „Erneut prüfen“.</translation>
    </message>
    <message>
        <source>Could not start the Homebrew installer: %@</source>
        <translation>Das Homebrew-Installationsprogramm konnte nicht gestartet werden: %@</translation>
    </message>
    <message>
        <source>Installing %@ with the package manager…</source>
        <translation>%@ wird mit der Paketverwaltung installiert …</translation>
    </message>
    <message>
        <source>%@% done</source>
        <translation>%@ % erledigt</translation>
    </message>
    <message>
        <source>No package service (PackageKit) is running. Install from a terminal with: %@</source>
        <translation>Es läuft kein Paketdienst (PackageKit). Installieren Sie in einem Terminal mit: %@</translation>
    </message>
    <message>
        <source>%@ installed.</source>
        <translation>%@ installiert.</translation>
    </message>
    <message>
        <source>Not installed (cancelled or failed).</source>
        <translation>Nicht installiert (abgebrochen oder fehlgeschlagen).</translation>
    </message>
    <message>
        <source>No package service (PackageKit) is running. Enable it from a terminal with: %@</source>
        <translation>Es läuft kein Paketdienst (PackageKit). Aktivieren Sie es in einem Terminal mit: %@</translation>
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
        <source>Could not open a terminal: %@</source>
        <translation>Es konnte kein Terminal geöffnet werden: %@</translation>
    </message>
    <message>
        <source>A terminal will open and run the official Homebrew installer from</source>
        <translation>Ein Terminal öffnet sich und führt das offizielle Homebrew-Installationsprogramm von</translation>
    </message>
    <message>
        <source>. It asks for your password for sudo.</source>
        <translation> aus. Es fragt nach Ihrem Passwort für sudo.</translation>
    </message>
    <message>
        <source>Zelvo will install the Debian package %@ through the package manager, which asks for your password.</source>
        <translation>Zelvo installiert das Debian-Paket %@ über die Paketverwaltung, die nach Ihrem Passwort fragt.</translation>
    </message>
    <message>
        <source>Zelvo will install libpam-fprintd if needed and run &quot;pam-auth-update --enable fprintd&quot; as root, which adds fingerprint approval to the common login settings (/etc/pam.d/common-auth). The system asks for your password. This also applies to sudo in a terminal and to logging in.</source>
        <translation>Zelvo installiert bei Bedarf libpam-fprintd und führt „pam-auth-update --enable fprintd“ als root aus. Das fügt den Fingerabdruck den gemeinsamen Anmeldeeinstellungen hinzu (/etc/pam.d/common-auth). Das System fragt nach Ihrem Passwort. Das gilt auch für sudo im Terminal und für die Anmeldung.</translation>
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
        <source>Enable %@?</source>
        <translation>%@ aktivieren?</translation>
    </message>
    <message>
        <source>Install %@?</source>
        <translation>%@ installieren?</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Allow</source>
        <translation>Erlauben</translation>
    </message>
</context>
<context>
    <name>SingleInstance</name>
    <message>
        <source>%@ is not a socket of this user</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%@ is served by another user</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the running instance did not answer</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>StatusCard</name>
    <message>
        <source>Server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Username</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Last result</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No connection configured yet. Click Edit Config.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>StatusView</name>
    <message>
        <source>Connect / Disconnect (⌘K)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Edit Config</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show / hide the log (⌘L)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clear Log</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disconnect to edit the config</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Edit connection settings (⌘E)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hide Log</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show Log</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>StatusWindow</name>
    <message>
        <source>Zelvo</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quit Zelvo</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Terminal</name>
    <message>
        <source>No terminal program was found (x-terminal-emulator, gnome-terminal, konsole or xterm).</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>VPNController</name>
    <message>
        <source>Disconnected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connecting…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disconnecting…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ERROR: sstpc not found at %@</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>sstpc not found</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connecting to %@…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ERROR: could not start the connection: %@</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Administrator password needed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Wrong administrator password.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Still running, stopping it…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connection ended, code %d</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connection ended</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Exited with code %d</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Exited</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Administrator password required</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not create %@: %@</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not inspect %@: %@</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%@ is not a private folder of this user</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not protect %@: %@</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not write %@: %@</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>XdgAutostartService</name>
    <message>
        <source>Can&apos;t create the folder %@</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The path of this application is unknown.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Can&apos;t write %@: %@</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Can&apos;t remove %@: %@</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZelvoApp</name>
    <message>
        <source>Zelvo: already running, but %@</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Zelvo: starting without the single-instance check: %@</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
