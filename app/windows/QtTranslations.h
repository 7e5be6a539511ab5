#pragma once

// Puts Qt's French translations in place, so that Qt's own dialogs and buttons ("Annuler", "&Oui") are French
// whatever the system's language. Call once the application exists. False when the translations could not be
// loaded (logged); Qt's texts then stay in English.
bool installerTraductionsQt();
