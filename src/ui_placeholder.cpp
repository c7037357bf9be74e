// Keeps the widget library non-empty until its first view lands.
