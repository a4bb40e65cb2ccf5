// The demo circuit's race node, merged under SeasonRaces: its names, the laps of qualifying and the race,
// the race's time limit (minutes), the pit lane's speed limits (km/h), the sessions' lengths (minutes), and
// the day and start time (h:m:s) of each session.
Demo
{
  TrackName = Demo Circuit
  EventName = Demo Race
  Filter Properties = Demo
  QualifyLaps = 12
  RaceLaps = 5
  RaceTime = 15
  RacePitKPH = 80
  NormalPitKPH = 60
  TestDayDay = Thursday
  TestDayStart = 10:00:00
  Practice1Day = Friday
  Practice1Start = 11:00:00
  Practice1Duration = 30
  Practice2Day = Friday
  Practice2Start = 14:00:00
  Practice2Duration = 30
  Practice3Day = Saturday
  Practice3Start = 9:00:00
  Practice3Duration = 20
  Practice4Day = Saturday
  Practice4Start = 10:15:00
  Practice4Duration = 20
  QualifyDay = Saturday
  QualifyStart = 13:00:00
  QualifyDuration = 30
  WarmupDay = Sunday
  WarmupStart = 9:30:00
  WarmupDuration = 15
  RaceDay = Sunday
  RaceStart = 14:00:00
}
