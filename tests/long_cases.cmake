# Included by CTest after the discovered GoogleTest cases: the cases that run
# the whole game for a minute or more in the sanitizer build carry a COST, so
# that a run of the whole suite starts them among the first rather than at
# its end. CTest passes over a name that no longer exists.
foreach(entry
        AvoidanceDrives.FiftyUnitsPassAGapInAWallWithinABoundedTime=300
        AiLevelRun.TheOpponentsPlayBothLevelsAndRepeatThemselves=250
        SevenPartyCensus.EveryClassAndEffectOfTheSetPlaysCratersAreDugAndAnAircraftFlies=200
        AiCapitulation.AComputerWhoseBaseFallsToTheArmyGivesUpWithinABound=150
        CatalogueRun.AGameSavedInOneRunIsListedChosenAndPlayedOnInTheNext=120
        CatalogueRun.SaveNamesNeverLeadOutOfTheSaveFolder=120
        Avx512Rows.EveryValueOfEveryChannel=90
        GeneratedLevels.EveryKindComesRoundInTheSeedsAndEveryFilePassesItsReader=90
        CatalogueRun.TheCampaignsFirstMissionWonLeadsIntoTheSecondWithItsCarriedUnits=80)
  string(REPLACE "=" ";" pair "${entry}")
  list(GET pair 0 name)
  list(GET pair 1 cost)
  set_tests_properties("${name}" PROPERTIES COST ${cost})
endforeach()
