#pragma once

#include <QString>
#include <cstdio>

class ProgramFolder;

// quillet --import-opml FICHIER: the feeds of an OPML file ("-": the standard input) added to the folder's
// catalogue, one line per feed outline and a summary on out, errors on err. Returns the exit status: 0 the
// file was read and imported, 1 the catalogue could not be used, 2 the file could not be read or is not OPML
// (the catalogue is then not even opened).
int importerOpmlSansFenetre(const ProgramFolder &dossier, const QString &fichier, std::FILE *out = stdout,
                            std::FILE *err = stderr);

// quillet --export-opml FICHIER: the catalogue's feeds as OPML 2.0, into a file written whole or not at all,
// or on the standard output for "-". Returns the exit status: 0 written, 1 the catalogue could not be read
// or the file not written.
int exporterOpmlSansFenetre(const ProgramFolder &dossier, const QString &fichier, std::FILE *out = stdout,
                            std::FILE *err = stderr);
