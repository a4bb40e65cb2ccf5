// The race node of Kestrel, written by maketrack with its scene; do not edit. The game merges it under SeasonRaces.
Kestrel
{
  TrackName = Kestrel Ridge
  EventName = Kestrel Ridge Race
  Filter Properties = Demo
  QualifyLaps = 12
  RaceLaps = 5
  RaceTime = 30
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
  Qualify Laptime = 78.7
  Race Laptime = 78.9
  First Grand Prix = 1972
  Circuit Length = 5.045 km
  Lap Record = 1:17.604 (2000)
  PrevYear
  {
    Grid
    {
      Drivers
      {
        Driver = Kaito Brennholt
        Driver = Ilsa Marekova
        Driver = Tomas Okonye
        Driver = Matteo Aalberg
        Driver = Rui Sandoval
        Driver = Noor Castellane
        Driver = Lena Quast
        Driver = Pia Lindqvar
        Driver = Hana Oyelaran
        Driver = Demo Driver
        Driver = Dario Feltzmann
        Driver = Sven Akutagawa
        Driver = Yusuf Tremaine
        Driver = Aiko Demarest
        Driver = Chiara Vostrikova
        Driver = Bram Veldkamp
        Driver = Emil Ravensworth
        Driver = Felix Orbanek
        Driver = Jonas Pellerin
        Driver = Mira Kallistrat
      }
      Times
      {
        Time = 1:18.307
        Time = 1:18.446
        Time = 1:18.485
        Time = 1:18.572
        Time = 1:18.638
        Time = 1:18.705
        Time = 1:18.822
        Time = 1:19.133
        Time = 1:19.172
        Time = 1:19.416
        Time = 1:19.578
        Time = 1:19.739
        Time = 1:19.944
        Time = 1:20.233
        Time = 1:20.279
        Time = 1:20.546
        Time = 1:20.659
        Time = 1:20.714
        Time = 1:20.853
        Time = 1:21.060
      }
    }
    Results
    {
      Drivers
      {
        Driver = Ilsa Marekova
        Driver = Kaito Brennholt
        Driver = Tomas Okonye
        Driver = Rui Sandoval
        Driver = Hana Oyelaran
        Driver = Noor Castellane
        Driver = Lena Quast
        Driver = Demo Driver
        Driver = Pia Lindqvar
        Driver = Sven Akutagawa
        Driver = Aiko Demarest
        Driver = Yusuf Tremaine
        Driver = Dario Feltzmann
        Driver = Chiara Vostrikova
        Driver = Felix Orbanek
        Driver = Mira Kallistrat
        Driver = Bram Veldkamp
        Driver = Jonas Pellerin
        Driver = Emil Ravensworth
        Driver = Matteo Aalberg
      }
      Times
      {
        Time = 6:36.025
        Time = +1.299
        Time = +2.573
        Time = +3.038
        Time = +4.565
        Time = +5.674
        Time = +6.109
        Time = +7.553
        Time = +9.129
        Time = +10.632
        Time = +11.832
        Time = +12.768
        Time = +13.070
        Time = +14.077
        Time = +15.181
        Time = +15.593
        Time = +17.039
        Time = +18.328
        Time = DNF
        Time = DNF
      }
    }
  }
}
