#pragma once

#include <string_view>

// The texts a player reads that more than one part of the launcher gives, written once.
namespace BraskLauncher::messages {

// A package (of a game or of the launcher) that does not unpack as one.
inline constexpr std::string_view kInvalidPackage = "Il pacchetto scaricato non e valido.";
// An install or repair the player stopped; what was downloaded is kept for the next one.
inline constexpr std::string_view kInstallCancelled = "Installazione annullata.";
// A game's executable that the manifest names badly or that is not a program.
inline constexpr std::string_view kBadGameProgram = "Eseguibile del gioco non valido.";

}  // namespace BraskLauncher::messages
